// The pure text steps: the pass over a DOCX body and the normalisation.
#include <gtest/gtest.h>

#include <string>

#include "documents/docx.hpp"
#include "documents/normalise.hpp"

namespace {

// One row of either table: `in` is the raw input and `out` the text expected after normalise.
struct Case {
  const char* what;
  std::string in;
  std::string out;
};

class NormaliseTest : public testing::TestWithParam<Case> {};

TEST_P(NormaliseTest, GivesOneCleanLinePerLine) { EXPECT_EQ(documents::normalise(GetParam().in), GetParam().out); }

// A line holding nothing but white space counts as blank, so "two\n \t \nthree" keeps one empty
// line between the words. Blank lines at the ends vanish along with their newlines.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormaliseTest,
    testing::Values(
        Case{"indentation and inner runs", "\t  alpha   beta\n  \t gamma\t\tdelta  ", "alpha beta\ngamma delta"},
        Case{"blank runs fold to one empty line", "one\n\n\n\ntwo\n \t \nthree", "one\n\ntwo\n\nthree"},
        Case{"blank lines at both ends go", "\n\n  \nbody\n\n\n", "body"},
        Case{"carriage returns are white space", "a\r\nb\r\n\r\nc", "a\nb\n\nc"},
        // U+00A0 no-break space, U+3000 ideographic space and U+2028 line separator separate words.
        Case{"unicode white space", "x\u00A0\u00A0y\u3000z\u2028w", "x y z w"},
        Case{"non-space multibyte text kept", "  Grüße  Ünïcödé  ", "Grüße Ünïcödé"},
        Case{"nothing but white space", " \n\t\n \u00A0 ", ""}),
    [](const auto& info) {
      std::string n = info.param.what;
      // Test names may hold only letters, digits and underscores, so "unicode white space" becomes
      // "unicode_white_space". Two descriptions that differ only in punctuation would clash.
      for (char& c : n) if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

class DocxPassTest : public testing::TestWithParam<Case> {};

// The pass is checked through normalise, so the expected texts show white space already folded: a
// tab between words appears as one space, and one at the end of a line does not appear at all.
TEST_P(DocxPassTest, TurnsTheBodyIntoText) {
  const Case& c = GetParam();
  EXPECT_EQ(documents::normalise(documents::docx_body_text(c.in)), c.out) << c.what;
}

// Most rows never close the body and document opened here, so the pass has to work without the end
// tags.
const std::string kHead = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document><w:body>)";

// Some rows differ by very little. An empty paragraph with start and end tags leaves a blank line,
// while <w:p/> leaves none. "&amp;lt;" must come out as "&lt;", which fails if the ampersand is
// decoded before the other entities, and the numeric reference stays as it is. Text counts only
// when another tag opens after it: "also" is kept because "<w:p never closed" follows, while
// "trailing words" is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocxPassTest,
    testing::Values(
        Case{"paragraphs with an empty one written as start and end tag",
             kHead + "<w:p><w:r><w:t>First para</w:t></w:r></w:p><w:p><w:pPr/><w:r><w:t>Second</w:t></w:r></w:p>"
                     "<w:p></w:p><w:p><w:r><w:t xml:space=\"preserve\">Third </w:t></w:r></w:p></w:body></w:document>",
             "First para\nSecond\n\nThird"},
        Case{"self-closing empty paragraph adds no line",
             kHead + "<w:p><w:r><w:t>A</w:t></w:r></w:p><w:p/><w:p><w:r><w:t>B</w:t></w:r></w:p>", "A\nB"},
        Case{"break and page break start lines",
             kHead + "<w:p><w:r><w:t>up</w:t><w:br/><w:t>down</w:t><w:br w:type=\"page\"/><w:t>next</w:t></w:r></w:p>",
             "up\ndown\nnext"},
        Case{"tab between words", kHead + "<w:p><w:r><w:t>left</w:t><w:tab/><w:t>right</w:t><w:tab /></w:r></w:p>",
             "left right"},
        Case{"tab stop properties are no tabs", kHead + "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
                                                        "<w:r><w:t>ab</w:t></w:r><w:r><w:t>cd</w:t></w:r></w:p>",
             "abcd"},
        Case{"named entities, ampersand last",
             kHead + "<w:p><w:r><w:t>a &lt;b&gt; &quot;c&quot; &apos;d&apos; e&amp;f &amp;lt; &#169;</w:t></w:r></w:p>",
             "a <b> \"c\" 'd' e&f &lt; &#169;"},
        Case{"character data of every element is taken",
             kHead + "<w:p><w:r><w:instrText> PAGE </w:instrText></w:r><w:del><w:r><w:delText>gone</w:delText></w:r></w:del></w:p>",
             "PAGE gone"},
        Case{"text after the last tag is dropped", "<w:p>kept</w:p> trailing words", "kept"},
        Case{"an unclosed tag ends the pass", "<w:p>kept</w:p>also<w:p never closed", "kept\nalso"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
