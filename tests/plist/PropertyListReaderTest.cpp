/*
 * Drives plist::parse with documents held in memory and checks both of its outcomes: the Value it
 * returns, or the exact text of the plist::ParseError it throws. Two parameter tables hold the
 * bulk of the cases, one for accepted documents and one for refused ones, and their limits mirror
 * each other: 128 nested arrays are read while 129 are refused. The remaining tests feed the
 * parser runaway nesting, truncated input and damaged bytes, where the point is that a ParseError
 * is the only way to fail. The last test reads through a view into a larger buffer.
 */
#include "PlistBuilders.h"
#include "device/PropertyList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using plist::Value;
using tavrin::test::array;
using tavrin::test::dict;

// One accepted document with the value it must read as. The expected value is built by hand
// through Value, dict and array and not by the parser, so a parser mistake cannot cancel itself
// out.
struct ReadCase {
    const char* name;
    std::string document;
    Value expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ReadCase. Printing the name alone keeps long documents, such as the one with 128 nested
// arrays, out of the test output.
void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.name;
}

// Writes all opening tags and then all closing tags: 2 gives <array><array></array></array>, and 0
// gives an empty string. Each opening tag is 7 characters long, which the ScalarAtDepth128 case
// relies on to find the innermost array.
std::string nestedArrays(int levels)
{
    std::string document;
    for (int i = 0; i < levels; ++i)
        document += "<array>";
    for (int i = 0; i < levels; ++i)
        document += "</array>";
    return document;
}

// Builds the value that nestedArrays describes, from the inside out. The starting empty array is
// already level one, so 3 levels need two wraps. For 0 it still returns one empty array, so the
// two helpers agree only from 1 upwards.
Value nestedArrayValue(int levels)
{
    Value value{Value::ArrayType{}};
    // Starting at 1 accounts for the innermost array made above. Each pass puts the previous value
    // into a new array as its single element.
    for (int i = 1; i < levels; ++i)
        value = Value(Value::ArrayType{value});
    return value;
}

// The fixture holds no state and exists to carry the parameter type and to give the table below
// its own suite.
class ReadsDocument : public testing::TestWithParam<ReadCase> {};

// A ParseError thrown here is not caught, so GoogleTest reports a refused document as a failure of
// that case.
TEST_P(ReadsDocument, ToExpectedValue)
{
    EXPECT_EQ(plist::parse(GetParam().document), GetParam().expected);
}

// Integer prefixes choose the base: 010 reads as 8 and 0x10 as 16. White space may lead an integer
// but not follow it. The smallest integer is spelled -9223372036854775807 - 1 because
// 9223372036854775808 does not fit a signed 64-bit literal. References &#x4E2D; and &#20013; are
// the same code point, whose UTF-8 form is E4 B8 AD. The "A" after those bytes is a separate
// literal, since \xADA would be taken as one longer hex escape. A date reads as a plain string,
// and data keeps its text with line breaks, not decoded.
INSTANTIATE_TEST_SUITE_P(Plist, ReadsDocument, testing::Values(
    ReadCase{"EmptyDictionary", "<dict/>", dict({})},
    ReadCase{"EmptyArray", "<array/>", array({})},
    ReadCase{"EmptyString", "<string/>", Value("")},
    ReadCase{"EmptyPairedElements", "<array><dict></dict><array></array><string></string></array>",
             array({dict({}), array({}), Value("")})},
    ReadCase{"NoPlistElement", "<dict><key>a</key><integer>1</integer></dict>", dict({{"a", Value(1)}})},
    ReadCase{"DuplicateKeyKeepsSecond",
             "<dict><key>a</key><integer>1</integer><key>a</key><integer>2</integer></dict>",
             dict({{"a", Value(2)}})},
    ReadCase{"OctalInteger", "<integer>010</integer>", Value(8)},
    ReadCase{"HexInteger", "<integer>0x10</integer>", Value(16)},
    ReadCase{"UpperHexInteger", "<integer>0X1f</integer>", Value(31)},
    ReadCase{"NegativeHexInteger", "<integer>-0x10</integer>", Value(-16)},
    ReadCase{"LeadingSpaceAndSign", "<integer> \t+42</integer>", Value(42)},
    ReadCase{"Zero", "<integer>0</integer>", Value(0)},
    ReadCase{"LargestInteger", "<integer>9223372036854775807</integer>",
             Value(std::int64_t{9223372036854775807})},
    ReadCase{"SmallestInteger", "<integer>-9223372036854775808</integer>",
             Value(std::int64_t{-9223372036854775807 - 1})},
    ReadCase{"SmallestHexInteger", "<integer>-0x8000000000000000</integer>",
             Value(std::int64_t{-9223372036854775807 - 1})},
    ReadCase{"Real", "<real>1.5</real>", Value::real(1.5)},
    ReadCase{"RealForms", "<array><real> -2.5e3</real><real>.25</real><real>1E-2</real><real>7</real></array>",
             array({Value::real(-2500), Value::real(0.25), Value::real(0.01), Value::real(7)})},
    ReadCase{"StringKeepsSpaces", "<string> a </string>", Value(" a ")},
    ReadCase{"StringKeepsLineBreaks", "<string>\r\n\tx\n</string>", Value("\r\n\tx\n")},
    ReadCase{"HexCharacterReference", "<string>&#x4E2D;</string>", Value("\xE4\xB8\xAD")},
    ReadCase{"DecimalCharacterReference", "<string>&#20013;&#65;</string>", Value("\xE4\xB8\xAD" "A")},
    ReadCase{"FourByteCharacterReference", "<string>&#X1f600;</string>", Value("\xF0\x9F\x98\x80")},
    ReadCase{"CharacterReferenceBounds",
             "<string>&#9;&#xA;&#xD;&#x20;&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;</string>",
             Value("\t\n\r \xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF")},
    ReadCase{"NamedEntities", "<string>&amp;&lt;&gt;&quot;&apos;</string>", Value("&<>\"'")},
    ReadCase{"KeyEntities", "<dict><key>a&amp;b</key><true/></dict>", dict({{"a&b", Value(true)}})},
    ReadCase{"EmptyKey", "<dict><key/><false/></dict>", dict({{"", Value(false)}})},
    ReadCase{"PairedTrue", "<true></true>", Value(true)},
    ReadCase{"PairedFalseWithComment", "<false><!-- no --></false>", Value(false)},
    ReadCase{"SelfClosingWithSpace", "<true />", Value(true)},
    ReadCase{"AttributesIgnored", "<string id=\"1\" \t>v</string>", Value("v")},
    ReadCase{"NameEndsAtLineBreak", "<string\r\nid='1'>v</string>", Value("v")},
    ReadCase{"DateIsString", "<date>2024-01-02T03:04:05Z</date>", Value("2024-01-02T03:04:05Z")},
    ReadCase{"DataKeepsBase64Text", "<data>\n\tAAEC\n\tAw==\n</data>", Value::data("\n\tAAEC\n\tAw==\n")},
    ReadCase{"128NestedArrays", nestedArrays(128), nestedArrayValue(128)},
    ReadCase{"AppleDocument",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
             "<plist version=\"1.0\">\n<dict>\n\t<key>DeviceList</key>\n\t<array>\n"
             "\t\t<dict>\n\t\t\t<key>DeviceID</key>\n\t\t\t<integer>3</integer>\n\t\t</dict>\n"
             "\t</array>\n</dict>\n</plist>\n",
             dict({{"DeviceList", array({dict({{"DeviceID", Value(3)}})})}})},
    ReadCase{"MarkupBetweenEveryElement",
             "<!-- a --><?pi x?><plist><!DOCTYPE x><dict> <!--b--> <key>k</key><!--c-->\n"
             "<array><!--d--><string>s</string><!--e--></array><!--f--></dict><!--g--></plist>"
             "<!--h-->\r\n",
             dict({{"k", array({Value("s")})}})},
    ReadCase{"TagPadding", "<plist>< dict\t>\t<key >k</key><integer>1</integer></dict\t></plist >",
             dict({{"k", Value(1)}})}),
    tavrin::test::CaseName());

// One refused document with the whole error text it must give. The text is compared in full, so
// rewording a parser message means changing its rows here.
struct FailCase {
    const char* name;
    std::string document;
    std::string message;
};

// Needed beside the ReadCase overload because GoogleTest picks the printer by parameter type. It
// too leaves the document out, which matters for rows holding thousands of characters.
void PrintTo(const FailCase& c, std::ostream* out)
{
    *out << c.name;
}

// A separate fixture is required because its parameter type differs from that of ReadsDocument.
class RejectsDocument : public testing::TestWithParam<FailCase> {};

// Uses try and catch where EXPECT_THROW would check the type alone, since the message matters as
// well. An exception of another type passes the handler by and fails the case.
TEST_P(RejectsDocument, WithMessage)
{
    try {
        Value value = plist::parse(GetParam().document);
        // Reached only when the parser accepted the document. Printing the value shows what it was
        // mistaken for.
        ADD_FAILURE() << "read as " << testing::PrintToString(value);
    } catch (const plist::ParseError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
}

// Neighbouring rows pin which check answers first. &#4294967295; still fits 32 bits and fails as a
// code point, while &#4294967296; fails as a number. 9223372036854775808 is one past the largest
// integer, and -9223372036854775809 one below the smallest. ScalarAtDepth128 inserts at 128 * 7 =
// 896, right after the last opening tag, so <true/> sits at level 129 and shows that scalars count
// towards the nesting limit too. Inside a dictionary, a wrong closing tag is reported as a missing
// <key> where an entry could start, but as an unexpected closing tag where a value is due.
INSTANTIATE_TEST_SUITE_P(Plist, RejectsDocument, testing::Values(
    FailCase{"EmptyDocument", "", "expected XML tag"},
    FailCase{"OnlySpace", " \r\n\t", "expected XML tag"},
    FailCase{"Text", "hello", "expected XML tag"},
    FailCase{"UnterminatedDeclaration", "<?xml version=\"1.0\"", "unterminated XML declaration"},
    FailCase{"ShortDeclaration", "<?>", "unterminated XML declaration"},
    FailCase{"UnterminatedComment", "<dict/><!-- x --", "unterminated XML comment"},
    FailCase{"UnterminatedDirective", "<!DOCTYPE plist", "unterminated XML directive"},
    FailCase{"UnterminatedTag", "<dict", "unterminated XML tag"},
    FailCase{"EmptyTagName", "<>", "empty XML tag name"},
    FailCase{"BlankTagName", "< />", "empty XML tag name"},
    FailCase{"SpaceAfterSlash", "<array></ array>", "empty XML tag name"},
    FailCase{"EmptyInteger", "<integer/>", "empty plist integer"},
    FailCase{"EmptyPairedInteger", "<integer></integer>", "empty plist integer"},
    FailCase{"IntegerTrailingSpace", "<integer>5 </integer>", "invalid plist integer"},
    FailCase{"IntegerTooLarge", "<integer>9223372036854775808</integer>", "invalid plist integer"},
    FailCase{"IntegerTooSmall", "<integer>-9223372036854775809</integer>", "invalid plist integer"},
    FailCase{"HexIntegerTooLarge", "<integer>0x8000000000000000</integer>", "invalid plist integer"},
    FailCase{"HugeInteger", "<integer>" + std::string(5000, '9') + "</integer>", "invalid plist integer"},
    FailCase{"HexPrefixOnly", "<integer>0x</integer>", "invalid plist integer"},
    FailCase{"BadOctalDigit", "<integer>08</integer>", "invalid plist integer"},
    FailCase{"SignOnly", "<integer>-</integer>", "invalid plist integer"},
    FailCase{"DoubleSign", "<integer>+-1</integer>", "invalid plist integer"},
    FailCase{"IntegerWithPoint", "<integer>1.0</integer>", "invalid plist integer"},
    FailCase{"SpaceOnlyInteger", "<integer> </integer>", "invalid plist integer"},
    FailCase{"EmptyReal", "<real/>", "empty plist real"},
    FailCase{"RealWord", "<real>abc</real>", "invalid plist real"},
    FailCase{"RealTrailingSpace", "<real>1.5 </real>", "invalid plist real"},
    FailCase{"RealComma", "<real>1,5</real>", "invalid plist real"},
    FailCase{"RealOverflow", "<real>1e400</real>", "invalid plist real"},
    FailCase{"RealInfinity", "<real>inf</real>", "invalid plist real"},
    FailCase{"RealNaN", "<real>nan</real>", "invalid plist real"},
    FailCase{"CodePointZero", "<string>&#0;</string>", "invalid Unicode code point in XML entity"},
    FailCase{"Surrogate", "<string>&#xD800;</string>", "invalid Unicode code point in XML entity"},
    FailCase{"NonCharacter", "<string>&#xFFFE;</string>", "invalid Unicode code point in XML entity"},
    FailCase{"BeyondUnicode", "<string>&#x110000;</string>", "invalid Unicode code point in XML entity"},
    FailCase{"LargestReference", "<string>&#4294967295;</string>", "invalid Unicode code point in XML entity"},
    FailCase{"ReferenceTooLarge", "<string>&#4294967296;</string>", "invalid numeric XML entity"},
    FailCase{"HexReferenceTooLarge", "<string>&#x100000000;</string>", "invalid numeric XML entity"},
    FailCase{"LongReference", "<string>&#" + std::string(1000, '1') + ";</string>", "invalid numeric XML entity"},
    FailCase{"ReferenceWithoutDigits", "<string>&#;</string>", "invalid numeric XML entity"},
    FailCase{"HexReferenceWithoutDigits", "<string>&#x;</string>", "invalid numeric XML entity"},
    FailCase{"ReferenceBadDigit", "<string>&#12a;</string>", "invalid numeric XML entity"},
    FailCase{"ReferenceSpace", "<string>&# 65;</string>", "invalid numeric XML entity"},
    FailCase{"NbspEntity", "<string>&nbsp;</string>", "unsupported XML entity"},
    FailCase{"EmptyEntity", "<string>&;</string>", "unsupported XML entity"},
    FailCase{"UpperCaseEntityInString", "<string>&AMP;</string>", "unsupported XML entity"},
    FailCase{"BareAmpersand", "<string>a & b</string>", "unterminated XML entity"},
    FailCase{"TextInTrue", "<true>x</true>", "expected XML tag"},
    FailCase{"MismatchedTrue", "<true></false>", "expected closing tag </true>"},
    FailCase{"UnclosedFalse", "<false>", "expected XML tag"},
    FailCase{"SpacedClosingTag", "<string>a</string >", "missing closing tag for <string>"},
    FailCase{"UnclosedString", "<string>abc", "missing closing tag for <string>"},
    FailCase{"OtherClosingTag", "<string>abc</key>", "missing closing tag for <string>"},
    FailCase{"CommentInString", "<string>a<!-- c -->b</string>", "unexpected child element in <string>"},
    FailCase{"ElementInKey", "<dict><key>a<b/></key><true/></dict>", "unexpected child element in <key>"},
    FailCase{"129NestedArrays", nestedArrays(129), "plist nesting limit exceeded"},
    FailCase{"ScalarAtDepth128", nestedArrays(128).insert(128 * 7, "<true/>"), "plist nesting limit exceeded"},
    FailCase{"ClosingTagAsRoot", "</dict>", "unexpected closing tag"},
    FailCase{"ClosingTagInArray", "<array></dict>", "unexpected closing tag"},
    FailCase{"MissingValue", "<dict><key>a</key></dict>", "unexpected closing tag"},
    FailCase{"EntryWithoutKey", "<dict><string>a</string></dict>", "plist dictionary entry does not start with <key>"},
    FailCase{"ClosingKeyAsEntry", "<dict></key></dict>", "plist dictionary entry does not start with <key>"},
    FailCase{"WrongClosingOfDict", "<dict></array>", "plist dictionary entry does not start with <key>"},
    FailCase{"UnclosedArray", "<array><integer>1</integer>", "expected XML tag"},
    FailCase{"UnclosedDictionary", "<plist><dict><key>a</key><true/>", "expected XML tag"},
    FailCase{"UnknownElement", "<foo/>", "unsupported plist element <foo>"},
    FailCase{"CaseSensitiveNames", "<String>x</String>", "unsupported plist element <String>"},
    FailCase{"NestedPlist", "<plist><plist><dict/></plist></plist>", "unsupported plist element <plist>"},
    FailCase{"TwoRoots", "<dict/><dict/>", "trailing content after plist root"},
    FailCase{"TextAfterPlist", "<plist><dict/></plist>x", "trailing content after plist root"},
    FailCase{"UnclosedPlist", "<plist><dict/>", "expected XML tag"},
    FailCase{"WrongPlistClose", "<plist><dict/></plistx>", "expected closing tag </plist>"},
    FailCase{"SelfClosingPlist", "<plist/>", "expected XML tag"}),
    tavrin::test::CaseName());

// A parser that recursed without a limit would overflow the stack here and end the whole test
// process, not just fail one expectation.
TEST(PlistHostile, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    // Arrays and dictionaries run into the nesting limit. A repeated <plist> is refused by another
    // rule, as the NestedPlist case shows: the second one is not a supported element.
    for (const char* open : {"<array>", "<dict><key>k</key>", "<plist>"}) {
        std::string document;
        // The tags are never closed, so the parser has to give up on the way down. At 7 characters
        // each, the array document is 1,400,000 characters long.
        for (int i = 0; i < 200000; ++i)
            document += open;
        EXPECT_THROW(plist::parse(document), plist::ParseError) << open;
    }
}

// Cuts the document at every length from 0 to one character short of the end. No prefix may be
// read as a complete value, and none may fail with anything but a ParseError.
TEST(PlistHostile, EveryTruncationOfAValidDocumentIsAParseError)
{
    // Holds a declaration, a directive, a comment, entities and each kind of element, so the cuts
    // fall inside all of them. It must end exactly at </plist>: with a line break after it, the
    // longest prefix would still be valid and the test would fail.
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"x\" \"y\">\n"
        "<plist version=\"1.0\"><!-- c --><dict><key>a&amp;b</key><array><integer>-0x1F</integer>"
        "<real>1.5e3</real><true/><false></false><string>&#x4E2D; &lt;</string><date>2024</date>"
        "<data>AAEC</data><dict/><array/></array></dict></plist>";
    // Proves that the uncut document is valid. Without this, a mistake in the text would make
    // every prefix throw and the loop would pass while testing nothing.
    ASSERT_NO_THROW(plist::parse(document));
    for (std::size_t length = 0; length < document.size(); ++length)
        EXPECT_THROW(plist::parse(document.substr(0, length)), plist::ParseError) << length;
}

// Makes no claim about which bytes are accepted, because some replacements, such as a changed
// letter inside a string, still leave a readable document. What it rules out is a crash or an
// exception of another type, which would escape the handler.
TEST(PlistHostile, AnyBytesAtAnyPositionGiveAValueOrAParseError)
{
    const std::string document = plist::serialize(tavrin::test::samplePlist());
    for (std::size_t at = 0; at < document.size(); ++at) {
        // Characters with a meaning in markup, a zero byte that would end a C string early, a byte
        // that cannot occur in UTF-8, and a space that can split names and numbers.
        for (char byte : {'<', '>', '/', '&', ';', '#', '\0', '\xFF', ' '}) {
            std::string damaged = document;
            // Overwrites one byte and keeps the length, and each attempt starts from a fresh copy,
            // so damage does not add up.
            damaged[at] = byte;
            try {
                plist::parse(damaged);
            } catch (const plist::ParseError&) {
            }
        }
    }
}

TEST(PlistReader, ReadsInPlaceFromAViewIntoALargerBuffer)
{
    // The view skips two characters and drops four in total: of the 25 in the buffer it covers the
    // 21 of the element. No terminator follows it, so a parser reading past its end would meet yy
    // and refuse it as trailing content.
    const std::string buffer = "xx<integer>12</integer>yy";
    EXPECT_EQ(plist::parse(std::string_view(buffer).substr(2, buffer.size() - 4)), Value(12));
}

} // namespace
