#include "pasteboard/HtmlText.h"

#include "pasteboard/HtmlEncoding.h"
#include "pasteboard/HtmlTokenizer.h"

#include "text/Unicode.h"

#include <algorithm>
#include <array>
#include <vector>

namespace bridge {
namespace {

constexpr std::array<std::string_view, 16> BlockElements = {
    "p", "h1", "h2", "h3", "h4", "h5", "h6", "li", "tr", "div", "pre", "footer", "header", "article", "section",
    "blockquote"};
constexpr std::array<std::string_view, 13> VoidElements = {
    "br", "hr", "col", "img", "wbr", "area", "base", "link", "meta", "embed", "input", "param", "source"};
constexpr std::array<std::string_view, 4> HiddenElements = {"head", "style", "script", "template"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& set, std::string_view name)
{
    return std::find(set.begin(), set.end(), name) != set.end();
}

bool hiddenByAttributes(const HtmlToken& tag)
{
    for (const HtmlAttribute& attribute : tag.attributes) {
        if (attribute.name == "hidden")
            return true;
        if (attribute.name == "style" && attribute.value) {
            std::string compact;
            for (const char c : *attribute.value) {
                if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
                    continue;
                compact.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
            }
            if (compact.find("display:none") != std::string::npos ||
                compact.find("visibility:hidden") != std::string::npos)
                return true;
        }
    }
    return false;
}

class TextBuilder {
public:
    bool start(const HtmlToken& tag)
    {
        const bool hidden = among(HiddenElements, tag.name) || hiddenByAttributes(tag);
        const bool insideHidden = hiddenOpen();
        if (!among(VoidElements, tag.name)) {
            if (open_.size() >= MaxOpenHtmlElements)
                return false;
            open_.push_back({tag.name, hidden});
        }
        if (insideHidden || hidden)
            return true;
        if (tag.name == "br") {
            trimLastPiece();
            pieces_.emplace_back("\n");
        } else if (among(BlockElements, tag.name) || tag.name == "hr") {
            lineBoundary();
        }
        if (tag.name == "pre")
            ++preformatted_;
        if ((tag.name == "td" || tag.name == "th") && !empty() && last() != '\n' && last() != '\t')
            pieces_.emplace_back("\t");
        return true;
    }

    void end(const std::string& name)
    {
        const bool wasHidden = hiddenOpen();
        for (std::size_t i = open_.size(); i > 0; --i) {
            if (open_[i - 1].name == name) {
                open_.resize(i - 1);
                break;
            }
        }
        if (wasHidden)
            return;
        if (name == "pre" && preformatted_ > 0)
            --preformatted_;
        if (among(BlockElements, name))
            lineBoundary();
    }

    void text(const std::string& content)
    {
        if (hiddenOpen())
            return;
        std::string piece;
        if (preformatted_ > 0) {
            piece = content;
        } else {
            bool inSpace = false;
            for (const char c : content) {
                if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
                    if (!inSpace)
                        piece.push_back(' ');
                    inSpace = true;
                } else {
                    piece.push_back(c);
                    inSpace = false;
                }
            }
            if (empty() || last() == ' ' || last() == '\n' || last() == '\t') {
                const std::size_t first = piece.find_first_not_of(' ');
                piece.erase(0, first == std::string::npos ? piece.size() : first);
            }
        }
        if (!piece.empty())
            pieces_.push_back(std::move(piece));
    }

    std::string result() const
    {
        std::string joined;
        for (const std::string& piece : pieces_)
            joined += piece;
        const std::size_t first = joined.find_first_not_of('\n');
        if (first == std::string::npos)
            return {};
        joined.erase(0, first);
        joined.erase(joined.find_last_not_of('\n') + 1);
        const std::size_t lastKept = joined.find_last_not_of(" \t");
        joined.erase(lastKept == std::string::npos ? 0 : lastKept + 1);
        return joined;
    }

private:
    struct OpenElement {
        std::string name;
        bool hidden;
    };

    bool hiddenOpen() const
    {
        return std::any_of(open_.begin(), open_.end(), [](const OpenElement& element) { return element.hidden; });
    }
    bool empty() const
    {
        return std::all_of(pieces_.begin(), pieces_.end(), [](const std::string& piece) { return piece.empty(); });
    }
    char last() const
    {
        for (auto piece = pieces_.rbegin(); piece != pieces_.rend(); ++piece)
            if (!piece->empty())
                return piece->back();
        return '\0';
    }
    void trimLastPiece()
    {
        if (pieces_.empty())
            return;
        std::string& piece = pieces_.back();
        const std::size_t kept = piece.find_last_not_of(" \t");
        piece.erase(kept == std::string::npos ? 0 : kept + 1);
    }
    void lineBoundary()
    {
        if (empty() || last() == '\n')
            return;
        trimLastPiece();
        pieces_.emplace_back("\n");
    }

    std::vector<OpenElement> open_;
    std::vector<std::string> pieces_;
    int preformatted_ = 0;
};

std::optional<std::string> decodeMarkup(std::string_view raw, MarkupForm form, std::optional<std::string_view> encoding)
{
    if (form == MarkupForm::Text) {
        std::string_view rest = raw;
        std::size_t codePoints = 0;
        while (!rest.empty()) {
            if (!text::takeUtf8CodePoint(rest))
                return std::nullopt;
            if (++codePoints > MaxRichTextBytes)
                return std::nullopt;
        }
        return std::string(raw);
    }
    if (raw.size() > MaxRichTextBytes)
        return std::nullopt;
    if (raw.starts_with("\xFF\xFE") || raw.starts_with("\xFE\xFF"))
        return decodeHtmlBytes(raw, "utf-16");
    if (raw.starts_with("\xEF\xBB\xBF"))
        return decodeHtmlBytes(raw, "utf-8-sig");
    if (encoding)
        return decodeHtmlBytes(raw, *encoding);
    if (const std::optional<std::string> declared = declaredHtmlCharset(raw))
        return decodeHtmlBytes(raw, *declared);
    return decodeHtmlBytes(raw, "utf-8");
}

} // namespace

std::optional<std::string> declaredHtmlCharset(std::string_view bytes)
{
    std::string head(bytes.substr(0, 4096));
    for (char& c : head)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (std::size_t meta = head.find("<meta"); meta != std::string::npos; meta = head.find("<meta", meta + 5)) {
        const std::size_t close = head.find('>', meta);
        const std::string_view tag = std::string_view(head).substr(meta, close == std::string::npos ? std::string::npos : close - meta);
        for (std::size_t at = tag.find("charset"); at != std::string_view::npos; at = tag.find("charset", at + 7)) {
            std::size_t cursor = at + 7;
            while (cursor < tag.size() && (tag[cursor] == ' ' || tag[cursor] == '\t' || tag[cursor] == '\n' || tag[cursor] == '\r'))
                ++cursor;
            if (cursor >= tag.size() || tag[cursor] != '=')
                continue;
            ++cursor;
            while (cursor < tag.size() && (tag[cursor] == ' ' || tag[cursor] == '\t' || tag[cursor] == '\n' || tag[cursor] == '\r'))
                ++cursor;
            if (cursor < tag.size() && (tag[cursor] == '"' || tag[cursor] == '\''))
                ++cursor;
            const std::size_t nameStart = cursor;
            while (cursor < tag.size() && ((tag[cursor] >= 'a' && tag[cursor] <= 'z') ||
                                           (tag[cursor] >= '0' && tag[cursor] <= '9') || tag[cursor] == '_' ||
                                           tag[cursor] == '-'))
                ++cursor;
            if (cursor > nameStart)
                return std::string(bytes.substr(meta + (nameStart), cursor - nameStart));
        }
    }
    return std::nullopt;
}

std::optional<std::string> html_text(std::string_view raw, MarkupForm form, std::optional<std::string_view> encoding)
{
    const std::optional<std::string> markup = decodeMarkup(raw, form, encoding);
    if (!markup)
        return std::nullopt;
    TextBuilder builder;
    bool sound = true;
    tokenizeHtml(*markup, [&](const HtmlToken& token) {
        switch (token.kind) {
        case HtmlToken::StartTag:
            if (!builder.start(token))
                return sound = false;
            if (token.selfClosing && !among(VoidElements, token.name))
                builder.end(token.name);
            return true;
        case HtmlToken::EndTag: builder.end(token.name); return true;
        case HtmlToken::Text: builder.text(token.text); return true;
        }
        return true;
    });
    if (!sound)
        return std::nullopt;
    std::string text = builder.result();
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace bridge
