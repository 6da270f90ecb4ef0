#include "pasteboard/HtmlEncoding.h"

#include "text/Unicode.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <utility>

namespace bridge {
namespace {

// Usual names, lower case with '-' and ' ' read as '_', to the canonical name.
constexpr std::pair<std::string_view, std::string_view> Aliases[] = {
    {"iso_8859_1", "iso-8859-1"}, {"iso8859_1", "iso-8859-1"}, {"8859", "iso-8859-1"}, {"cp819", "iso-8859-1"},
    {"latin", "iso-8859-1"}, {"latin1", "iso-8859-1"}, {"latin_1", "iso-8859-1"}, {"l1", "iso-8859-1"},
    {"iso_ir_100", "iso-8859-1"}, {"iso_8859_1:1987", "iso-8859-1"}, {"csisolatin1", "iso-8859-1"},
    {"ibm819", "iso-8859-1"},
    {"utf_16be", "utf-16be"}, {"utf_16_be", "utf-16be"}, {"unicodebigunmarked", "utf-16be"},
    {"utf_16le", "utf-16le"}, {"utf_16_le", "utf-16le"}, {"unicodelittleunmarked", "utf-16le"},
    {"gbk", "gbk"}, {"936", "gbk"}, {"cp936", "gbk"}, {"ms936", "gbk"}, {"windows_936", "gbk"},
    {"big5", "big5"}, {"big5_tw", "big5"}, {"csbig5", "big5"}, {"x_x_big5", "big5"},
    {"windows_1252", "windows-1252"}, {"cp1252", "windows-1252"}, {"1252", "windows-1252"},
    {"x_cp1252", "windows-1252"},
    {"euc_jp", "euc-jp"}, {"eucjp", "euc-jp"}, {"ujis", "euc-jp"}, {"u_jis", "euc-jp"}, {"x_euc_jp", "euc-jp"},
    {"gb18030", "gb18030"}, {"gb18030_2000", "gb18030"},
    {"shift_jis", "shift_jis"}, {"shiftjis", "shift_jis"}, {"sjis", "shift_jis"}, {"s_jis", "shift_jis"},
    {"csshiftjis", "shift_jis"}, {"x_sjis", "shift_jis"}, {"ms_kanji", "shift_jis"},
    {"utf_8", "utf-8"}, {"utf8", "utf-8"}, {"u8", "utf-8"}, {"utf", "utf-8"},
    {"utf_16", "utf-16"}, {"utf16", "utf-16"},
    {"utf_8_sig", "utf-8-sig"},
};

std::string normalized(std::string_view name)
{
    std::string out;
    for (const char c : name) {
        if (c == '-' || c == ' ')
            out.push_back('_');
        else if (c >= 'A' && c <= 'Z')
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        else
            out.push_back(c);
    }
    return out;
}

std::optional<std::string> strictUtf8(std::string_view bytes)
{
    if (!text::utf8ToUtf16(bytes))
        return std::nullopt;
    return std::string(bytes);
}

// glibc's converter without //IGNORE or //TRANSLIT stops at the first byte it cannot map.
std::optional<std::string> throughIconv(std::string_view bytes, const char* from)
{
    iconv_t converter = iconv_open("UTF-8", from);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out;
    std::array<char, 4096> chunk{};
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    bool sound = true;
    while (inLeft > 0) {
        char* outPtr = chunk.data();
        std::size_t outLeft = chunk.size();
        const std::size_t result = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
        out.append(chunk.data(), chunk.size() - outLeft);
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
            sound = false; // EILSEQ: a byte that maps to nothing; EINVAL: a sequence cut short
            break;
        }
    }
    iconv_close(converter);
    if (!sound)
        return std::nullopt;
    return out;
}

std::string replaceAll(const std::string& text, std::string_view from, std::string_view to)
{
    std::string out;
    std::size_t at = 0;
    for (std::size_t found = text.find(from); found != std::string::npos; found = text.find(from, at)) {
        out.append(text, at, found - at);
        out.append(to);
        at = found + from.size();
    }
    out.append(text, at, std::string::npos);
    return out;
}

} // namespace

std::optional<std::string> acceptedHtmlEncoding(std::string_view name)
{
    const std::string key = normalized(name);
    for (const auto& [alias, canonical] : Aliases)
        if (alias == key)
            return std::string(canonical);
    return std::nullopt;
}

std::optional<std::string> decodeHtmlBytes(std::string_view bytes, std::string_view name)
{
    const std::optional<std::string> encoding = acceptedHtmlEncoding(name);
    if (!encoding)
        return std::nullopt;
    if (*encoding == "utf-8")
        return strictUtf8(bytes);
    if (*encoding == "utf-8-sig") {
        if (bytes.starts_with("\xEF\xBB\xBF"))
            bytes.remove_prefix(3);
        return strictUtf8(bytes);
    }
    if (*encoding == "utf-16") {
        if (bytes.starts_with("\xFF\xFE"))
            return throughIconv(bytes.substr(2), "UTF-16LE");
        if (bytes.starts_with("\xFE\xFF"))
            return throughIconv(bytes.substr(2), "UTF-16BE");
        return throughIconv(bytes, "UTF-16LE");
    }
    if (*encoding == "shift_jis") {
        // glibc reads these two bytes as the yen sign and the overline; no double-byte
        // character of Shift_JIS maps to either, so they are turned back here.
        const std::optional<std::string> decoded = throughIconv(bytes, "SHIFT_JIS");
        if (!decoded)
            return std::nullopt;
        return replaceAll(replaceAll(*decoded, "\u00A5", "\\"), "\u203E", "~");
    }
    static constexpr std::array<std::pair<std::string_view, const char*>, 8> IconvNames{{
        {"iso-8859-1", "ISO-8859-1"}, {"utf-16be", "UTF-16BE"}, {"utf-16le", "UTF-16LE"}, {"gbk", "GBK"},
        {"big5", "BIG5"}, {"windows-1252", "CP1252"}, {"euc-jp", "EUC-JP"}, {"gb18030", "GB18030"},
    }};
    for (const auto& [canonical, iconvName] : IconvNames)
        if (canonical == *encoding)
            return throughIconv(bytes, iconvName);
    return std::nullopt;
}

} // namespace bridge
