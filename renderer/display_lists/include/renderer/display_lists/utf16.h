#pragma once
// UTF-8 to UTF-16 for text handed to wide-character system interfaces (file dialogs, thread and object names).
// Strict: overlong forms, surrogates, code points past U+10FFFF, stray and truncated sequences are rejected.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace PRISMO {
namespace win32 {

class Utf8ConversionException : public std::runtime_error {
public:
    Utf8ConversionException(const char* message, uint32_t code, uint32_t kind)
        : std::runtime_error(message), errorCode(code), conversionKind(kind) {}
    uint32_t errorCode;
    uint32_t conversionKind;
};

std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace win32

struct FileFilter {
    FileFilter(std::string_view descriptionUtf8, std::string_view extensionsUtf8)
        : description(win32::Utf8ToUtf16(descriptionUtf8)), extensions(win32::Utf8ToUtf16(extensionsUtf8)) {}
    std::u16string description;
    std::u16string extensions;
};

}  // namespace PRISMO
