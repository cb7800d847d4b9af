// Reading the inputs of romsift-pack and romsift-unpack; see inputs.h.
#include "inputs.h"
#include "ascii.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <type_traits>

namespace romsift::commands {
// Turns paths from the command line into names and file contents, using buffers the caller owns. A
// file is loaded first and judged second: a read error returns at once with its status, while a
// file that loads but is not acceptable comes back with IO_OK and a refusal. Callers must
// therefore check the status before the refusal, as fail_on_card does.
std::string_view base_name_of(const PathChar* path, FileNameBuffer& buffer)
{
    const PathChar* base = path + last_name_at(path);
    // Copied as far as the buffer holds one more than a usable name, and
    // only where a character is one byte; usable_file_name judges the rest.
    std::size_t length = 0;
    for (; base[length] != 0; ++length) {
        // Where PathChar is a signed char, the byte 0xE9 would be negative and pass the test
        // below; made unsigned, it is 233 and is refused.
        const auto code = static_cast<std::make_unsigned_t<PathChar>>(base[length]);
        if (length == buffer.size() || code > 0x7FU) {
            return {};
        }
        buffer[length] = static_cast<char>(code);
    }
    return usable_file_name({buffer.data(), length});
}

std::optional<SaveName> ascii_name(const PathChar* argument)
{
    // Zero-filled, so a shorter name is followed by zeros; an empty argument gives an all-zero
    // name, not nullopt.
    SaveName name{};
    for (std::size_t i = 0; argument[i] != 0; ++i) {
        if (i == NAME_LENGTH || !romsift::printable_ascii(argument[i])) {
            return std::nullopt;
        }
        name[i] = static_cast<char>(argument[i]);
    }
    return name;
}

ReadCard read_sound_card(const PathChar* path, ImageBuffer input, WritableCard card)
{
    const LoadedFile loaded = load_card_image(path, input);
    if (!loaded.status.ok()) {
        return ReadCard{.status = loaded.status, .sound = {}};
    }
    // A file that is not whole is judged as an empty view, so its partial bytes are not taken for
    // a card.
    ReadCard read{.status = IO_OK, .sound = read_sound_card_file(loaded.whole() ? loaded.bytes : ByteView{})};
    if (!read.sound.refusal) {
        const auto bytes = loaded.bytes.subspan(read.sound.file.card_offset, CARD_SIZE);
        std::copy(bytes.begin(), bytes.end(), card.begin());
    }
    return read;
}

int fail_on_card(const CommandText& command, const PathChar* path, const ReadCard& read)
{
    if (!read.status.ok()) {
        return fail_on(command, path, read.status);
    }
    // Static because the two take about 49 KiB together; the next call overwrites them.
    static SafeText label{};
    static MessageText words{};
    const RefusalLabels labels{.target = safe_path_text(path, label), .item = {}};
    return fail(command, refusal_words(*read.sound.refusal, labels, words));
}

ReadInput read_input(const PathChar* input_path, ImageBuffer input, ImageBuffer rom_scratch, ImageBuffer program_scratch)
{
    const LoadedFile loaded = load_card_image(input_path, input);
    if (!loaded.status.ok()) {
        return ReadInput{.status = loaded.status, .file = {}};
    }
    FileNameBuffer file_name{};
    const bool whole_file = loaded.whole();
    return ReadInput{.status = IO_OK,
                     .file = read_input_file(loaded.bytes, whole_file, base_name_of(input_path, file_name), rom_scratch,
                                             program_scratch)};
}

} // namespace romsift::commands
