// Initialisation files as the profile functions read and edit them.
#include "files/profile_text.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An odd last byte is dropped: 5 bytes give two characters, low byte first.
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i + 1 < size; i += 2)
        text[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    vnx2::files::ProfileText profile(text);
    for (const auto& section : profile.section_names()) {
        if (auto keys = profile.key_names(section))
            for (const auto& key : *keys)
                profile.value(section, key);
        profile.section_lines(section);
    }
    // The edits follow the walk and take the text as it stands, so these sections and keys may be
    // absent.
    profile.set(u"windows", u"device", u"Orvel,winspool,LPT1:");
    profile.remove_key(u"windows", u"load");
    profile.remove_section(u"devices");
    // The edited text is parsed again from scratch.
    vnx2::files::ProfileText again(profile.text());
    return 0;
}
