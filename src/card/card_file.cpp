// Which files hold a whole card.
#include "card_file.h"
#include "read_bytes.h"

namespace romsift {

const char* card_form_name(CardForm form)
{
    for (const CardContainer& container : CARD_CONTAINERS) {
        if (container.form == form) {
            return container.name;
        }
    }
    return "raw";
}

std::optional<CardFile> find_card(ByteView file)
{
    for (const CardContainer& container : CARD_CONTAINERS) {
        if (file.size() == container.card_offset + CARD_SIZE && opens_with(file, container.mark)
            && opens_with(file.subspan(container.card_offset), CARD_MARK)) {
            return CardFile{.form = container.form, .card_offset = container.card_offset};
        }
    }
    return std::nullopt;
}

} // namespace romsift
