// The programs an input file gives, and their names; see programs.h.
#include "programs.h"
#include "ascii.h"

#include "scan.h"

#include <algorithm>
#include <cassert>

namespace romsift {
namespace {

using namespace std::string_view_literals;

std::string_view view_of(const SaveName& name)
{
    return {name.data(), static_cast<std::size_t>(std::find(name.begin(), name.end(), '\0') - name.begin())};
}

bool name_character(char c)
{
    return printable_ascii(c) && c != '?' && c != '*';
}

bool equal_in_any_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

Program make_program(std::span<const std::uint8_t> bytes, ProgramOrigin origin, const SaveName& own_name,
                     std::string_view file_name)
{
    Program program{.bytes = bytes, .origin = origin, .name = {}, .blocks = {}, .problems = {}};
    program.name = name_on_card(bytes, origin, own_name, file_name);
    const bool named = origin == ProgramOrigin::card_save || origin == ProgramOrigin::single_save;
    program.problems = check_program(bytes, named ? own_name.data() : nullptr);
    return program;
}

// The save starting at block `first` of a sound directory, live or
// deleted, its blocks put together in chain order at `at` in `scratch`.
Program card_save_program(ByteView card, const CardDirectory& directory, std::size_t first, ImageBuffer scratch,
                          std::size_t at)
{
    const BlockList blocks = save_blocks(directory, first);
    std::size_t copied = 0;
    for (const std::uint8_t number : blocks.view()) {
        const ByteView block = card.subspan(number * BLOCK_SIZE, BLOCK_SIZE);
        std::copy(block.begin(), block.end(), scratch.begin() + static_cast<std::ptrdiff_t>(at + copied));
        copied += BLOCK_SIZE;
    }
    Program program = make_program(std::span(scratch).subspan(at, copied), ProgramOrigin::card_save,
                                   directory.block(first).name, ""sv);
    program.blocks = blocks;
    return program;
}

// Every live save of a sound directory that is a program, in card order.
ProgramList live_programs(ByteView card, const CardDirectory& directory, ImageBuffer scratch)
{
    ProgramList list;
    std::size_t at = 0;
    for (std::size_t number = 1; number <= SAVE_BLOCKS; ++number) {
        if (directory.block(number).state == BlockState::first && is_program(card.subspan(number * BLOCK_SIZE))) {
            const Program program = card_save_program(card, directory, number, scratch, at);
            at += program.bytes.size();
            list.programs.at(list.count++) = program;
        }
    }
    return list;
}

ProgramList one(const Program& program)
{
    ProgramList list;
    list.programs[0] = program;
    list.count = 1;
    return list;
}

} // namespace

ProgramList list_programs(ByteView file, bool whole_file, std::string_view file_name, std::optional<RomLocation> cut,
                          std::span<const std::uint8_t> bin, const CardReport& report,
                          const std::optional<SingleSave>& single_save, ImageBuffer scratch)
{
    if (single_save) {
        const NewSave& save = single_save->save;
        if (single_save->fault != SingleSave::Fault::none || !save.program) {
            return {}; // refused, or a game's save
        }
        return one(make_program(save.bytes, ProgramOrigin::single_save, save.name, ""sv));
    }
    if (is_program(file)) {
        // Measured as romsift would write it: through its last non-zero byte,
        // padded to 16. Only the start of a larger file is not cut short: it
        // stays too large for a card.
        const std::size_t length = whole_file ? program_bin(file, scratch) : 0;
        const std::span<const std::uint8_t> bytes = whole_file ? std::span<const std::uint8_t>(scratch).first(length) : file;
        return one(make_program(bytes, ProgramOrigin::bare, SaveName{}, file_name));
    }
    if (report.sound_card()) {
        // Exactly its programs: the rule's cut of a sound card is no program
        // unless it starts one, even if a game's data holds an identifier.
        const ByteView card = file.subspan(report.card->card_offset, CARD_SIZE);
        ProgramList live = live_programs(card, report.directory, scratch);
        if (live.count > 0 || report.program_first == 0 || !is_program(card.subspan(report.program_first * BLOCK_SIZE))) {
            return live;
        }
        // No live program: the deleted program that the cut starts.
        return one(card_save_program(card, report.directory, report.program_first, scratch, 0));
    }
    if (!cut) {
        return {};
    }
    return one(make_program(bin, ProgramOrigin::cut, SaveName{}, ""sv));
}

bool listable_program_name(std::string_view name)
{
    return name.size() > NAME_PROGRAM_MARK_AT && name.size() <= NAME_LENGTH
           && name[NAME_PROGRAM_MARK_AT] == NAME_PROGRAM_MARK && std::all_of(name.begin(), name.end(), name_character);
}

SaveName default_program_name(std::span<const std::uint8_t> program)
{
    // Of the program's .bin: the same name from a card's whole blocks, a
    // zero-padded file and the .bin that romsift-unpack writes.
    const std::size_t last = last_nonzero(program);
    const std::size_t bin_length = last == NOT_FOUND ? 0 : padded_to_rom_align(last + 1);
    std::uint32_t hash = 2'166'136'261U; // FNV-1a
    for (std::size_t i = 0; i < bin_length; ++i) {
        hash = (hash ^ (i < program.size() ? program[i] : 0U)) * 16'777'619U;
    }
    SaveName name{};
    constexpr std::string_view prefix = "BISCPSP"sv;
    std::copy(prefix.begin(), prefix.end(), name.begin());
    std::uint32_t number = hash % 100'000U;
    for (std::size_t i = prefix.size() + 5; i-- > prefix.size();) {
        name[i] = static_cast<char>('0' + number % 10);
        number /= 10;
    }
    return name;
}

SaveName name_on_card(std::span<const std::uint8_t> program, ProgramOrigin origin, const SaveName& own_name,
                         std::string_view file_name)
{
    if (origin == ProgramOrigin::single_save) {
        return own_name; // a single save's name goes onto a card as it is stored
    }
    const std::string_view own = view_of(own_name);
    if (own.size() > NAME_PROGRAM_MARK_AT && std::all_of(own.begin(), own.end(), name_character)) {
        SaveName name = own_name;
        name[NAME_PROGRAM_MARK_AT] = NAME_PROGRAM_MARK;
        return name;
    }
    // A program file named by a name the PocketStation lists, with any
    // extension or none.
    if (origin == ProgramOrigin::bare && listable_program_name(file_stem(file_name))) {
        const std::string_view stem = file_stem(file_name);
        SaveName name{};
        std::copy(stem.begin(), stem.end(), name.begin());
        return name;
    }
    return default_program_name(program);
}

std::size_t program_bin(std::span<const std::uint8_t> program, ImageBuffer out)
{
    // Every program listed holds its identifier at ROM_ID_OFFSET: its last
    // non-zero byte lies at or after it.
    const std::size_t last = last_nonzero(program);
    assert(program.size() <= CARD_IMAGE_SIZE && last != NOT_FOUND && last >= ROM_ID_OFFSET + ROM_ID.size() - 1);
    return build_rom_image(program, RomLocation{.rom_start = 0, .last_data = last}, out);
}

void file_stems(std::span<const Program> programs, std::span<FileStem> stems)
{
    std::array<SaveName, SAVE_BLOCKS> names{};
    for (std::size_t i = 0; i < programs.size(); ++i) {
        names.at(i) = programs[i].name;
    }
    file_stems(std::span<const SaveName>(names).first(programs.size()), stems);
}

void file_stems(const CardDirectory& directory, const BlockList& saves, std::span<FileStem> stems)
{
    std::array<SaveName, SAVE_BLOCKS> names{};
    for (std::size_t i = 0; i < saves.count; ++i) {
        names.at(i) = directory.block(saves.numbers.at(i)).name;
    }
    file_stems(std::span<const SaveName>(names).first(saves.count), stems);
}

void file_stems(std::span<const SaveName> names, std::span<FileStem> stems)
{
    assert(stems.size() >= names.size());
    constexpr std::array<std::string_view, 4> devices{"con"sv, "prn"sv, "aux"sv, "nul"sv};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view name = view_of(names[i]);
        FileStem stem{};
        std::size_t length = 0;
        const std::string_view base = name.substr(0, std::min(name.find('.'), name.size()));
        const bool numbered_device = base.size() == 4 && (equal_in_any_case(base.substr(0, 3), "com"sv)
                                                          || equal_in_any_case(base.substr(0, 3), "lpt"sv))
                                     && base[3] >= '1' && base[3] <= '9';
        if (numbered_device || std::any_of(devices.begin(), devices.end(), [&](std::string_view device) {
                return equal_in_any_case(base, device);
            })) {
            stem[length++] = '_';
        }
        for (std::size_t at = 0; at < name.size(); ++at) {
            const char c = name[at];
            const bool unsafe = !printable_ascii(c) || R"(/\:*?"<>|)"sv.find(c) != std::string_view::npos
                                || (at == 0 && c == '.');
            stem[length++] = unsafe ? '_' : c;
        }
        if (length == 0) {
            stem[length++] = '_';
        }
        // Told apart from the stems before it, as a file system that ignores
        // case would compare them. Of "", "-2", ... "-16", one is free.
        const auto taken = [&](const FileStem& candidate) {
            return std::any_of(stems.begin(), stems.begin() + static_cast<std::ptrdiff_t>(i),
                               [&](const FileStem& other) { return equal_in_any_case(other.data(), candidate.data()); });
        };
        const FileStem plain = stem;
        for (unsigned number = 2; taken(stem); ++number) {
            stem = plain;
            stem[length] = '-';
            DecimalDigits digits{};
            const std::string_view suffix = decimal(number, digits);
            std::copy(suffix.begin(), suffix.end(), stem.begin() + static_cast<std::ptrdiff_t>(length + 1));
        }
        stems[i] = stem;
    }
}

std::string_view usable_file_name(std::string_view name)
{
    const bool usable = name.size() <= FILE_NAME_LIMIT && std::all_of(name.begin(), name.end(), printable_ascii<char>);
    return usable ? name : std::string_view{};
}

} // namespace romsift
