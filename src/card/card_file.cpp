// Which files hold a whole card.
#include "card_file.h"
#include "read_bytes.h"
#include "text.h"

#include <algorithm>

namespace romsift {

const char* card_form_name(CardForm form)
{
    return container_of(form).name;
}

const CardContainer& form_of_extension(std::string_view extension)
{
    for (const CardContainer& container : CARD_CONTAINERS) {
        if (std::find(container.extensions.begin(), container.extensions.end(), extension) != container.extensions.end()
            && !extension.empty()) {
            return container;
        }
    }
    return container_of(CardForm::raw);
}

std::string_view form_refusal_words(const CardContainer& form, std::string_view extension, std::span<char> out)
{
    Text text(out);
    text << "cannot write a card as ." << extension << ": ";
    switch (form.writing) {
    case FormWriting::kept:
        text << "this release has no documented header of that form to make; --onto a card of that form keeps its own";
        break;
    case FormWriting::signed_card: text << "it needs a signature that only the console's key makes"; break;
    case FormWriting::one_save: text << "such a file holds one save, not a card"; break;
    case FormWriting::fresh: break;
    }
    text << "; romsift-pack writes .gme cards, and raw cards under any other name (.mcr, .mcd, .srm, ...)";
    return text.view();
}

namespace {

void write_gme_header(std::span<std::uint8_t, GME_HEADER_SIZE> header, CardView card,
                      bool fresh, const std::array<bool, SAVE_BLOCKS>& cleared)
{
    if (fresh) {
        std::fill(header.begin(), header.end(), std::uint8_t{0});
        std::copy(GME_SIGNATURE.begin(), GME_SIGNATURE.end(), header.begin());
        std::copy(GME_FORMAT.begin(), GME_FORMAT.end(), header.begin() + GME_FORMAT_AT);
    }
    for (std::size_t number = 0; number < BLOCK_COUNT; ++number) {
        header[GME_STATES_AT + number] = card[number * FRAME_SIZE + ENTRY_STATE_AT];
        header[GME_NEXTS_AT + number] = card[number * FRAME_SIZE + ENTRY_NEXT_AT];
    }
    for (std::size_t i = 0; i < SAVE_BLOCKS; ++i) {
        if (cleared.at(i)) {
            const auto comment = header.begin() + static_cast<std::ptrdiff_t>(GME_COMMENTS_AT + i * GME_COMMENT_SIZE);
            std::fill(comment, comment + GME_COMMENT_SIZE, std::uint8_t{0});
        }
    }
}

} // namespace

void write_card_header(CardForm form, std::span<std::uint8_t> header, CardView card, ByteView kept,
                       const std::array<bool, SAVE_BLOCKS>& cleared)
{
    if (container_of(form).writing == FormWriting::kept) {
        std::copy(kept.begin(), kept.end(), header.begin()); // the user's own, byte for byte
        return;
    }
    if (form != CardForm::gme) {
        return; // raw: no header
    }
    const bool fresh = kept.size() != GME_HEADER_SIZE;
    if (!fresh) {
        std::copy(kept.begin(), kept.end(), header.begin());
    }
    write_gme_header(header.first<GME_HEADER_SIZE>(), card, fresh, cleared);
}

std::optional<CardFile> find_card(ByteView file)
{
    for (const CardContainer& container : CARD_CONTAINERS) {
        if (container.holds_card && file.size() == container.card_offset + CARD_SIZE && opens_with(file, container.mark)
            && opens_with(file.subspan(container.card_offset), CARD_MARK)) {
            return CardFile{.form = container.form, .card_offset = container.card_offset};
        }
    }
    return std::nullopt;
}

} // namespace romsift
