// Plain text made from HTML for the body comparisons, through "MFHTMLParser" as the plug-in calls
// it.

#include "platform/mail/html_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/objc/runtime.h"

namespace {

// Goes through the class method as the plug-in does, so a refusal cannot be seen here as an error:
// it comes back as an empty string, as the oversized case below shows.
std::string plainText(const std::string& html) {
  return objc::send<std::string>(objc::getClass(mail::kHtmlParserClassName),
                                 "plainTextFromHTML:", html);
}

// The name becomes the end of the test's name, so it must be unique and hold only letters, digits
// and underscores.
struct HtmlCase {
  const char* name;
  const char* html;
  const char* text;
};

const HtmlCase kHtmlCases[] = {
    {"Fragment", "Hello <b>there</b>", "Hello there"},
    {"WhiteSpaceCollapses", "<p>  one\n\t two   three </p>", "one two three"},
    {"ParagraphsSetOffByBlankLines", "<p>first</p><p>second</p>", "first\n\nsecond"},
    {"DivisionsAreLines", "<div>one</div><div>two</div><div><br></div><div>three</div>",
     "one\ntwo\n\nthree"},
    {"LineBreaks", "a<br>b<br/><br>c", "a\nb\n\nc"},
    {"ListItems", "<ul><li>flour</li><li>sugar</li></ul>", "flour\nsugar"},
    {"TableRows", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\nc"},
    {"HeadScriptStyleDropped",
     "<html><head><title>T</title><style>p{}</style></head><body><script>x()</script>"
     "<p>kept</p><noscript>no</noscript></body></html>",
     "kept"},
    {"CommentsDropped", "a<!-- hidden -->b", "ab"},
    {"EntitiesDecoded", "<p>Fish &amp; chips &lt;3 &eacute;t&eacute; &#8212;</p>",
     "Fish & chips <3 été —"},
    {"PreformattedKeepsLines", "<pre>line one\n  line two</pre>", "line one\n  line two"},
    {"MarkerSurvives", "<p>Requester: (QuorvellaEmail:jo@example.com)</p>",
     "Requester: (QuorvellaEmail:jo@example.com)"},
    {"UnclosedTags", "<div><p>open <b>bold", "open bold"},
    {"NoBlankLinesAtTheEnds", "<br><br><p>x</p><br><br>", "x"},
    {"Empty", "", ""},
};

class HtmlToText : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(HtmlToText, Converts) {
  EXPECT_EQ(plainText(GetParam().html), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Html, HtmlToText, ::testing::ValuesIn(kHtmlCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(HtmlLimits, EntitiesFromOutsideAreNeverLoaded) {
  // Only the end of the result is compared, so whatever the parser makes of the internal subset
  // before the paragraph does not matter.
  const std::string html =
      "<!DOCTYPE html [<!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
      "<p>a&ext;b</p>";
  const std::string text = plainText(html);
  // The reference stays as written; nothing of the file comes in.
  EXPECT_TRUE(text.ends_with("a&ext;b")) << text;
  EXPECT_EQ(text.find("root:"), std::string::npos);
}

TEST(HtmlLimits, OversizedHtmlIsRefused) {
  // The filler alone fills the limit; the seven bytes of the two tags take the input over it.
  const std::string html = "<p>" + std::string(mail::kMaxHtmlBytes, 'a') + "</p>";
  auto text = mail::plainTextFromHtml(html);
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().find("more than the"), std::string::npos);
  // The same input through the class gives empty text, which a caller cannot tell from HTML that
  // holds no text.
  EXPECT_EQ(plainText(html), "");
}

TEST(HtmlLimits, DeepNestingAndJunkDoNotCrash) {
  std::string deep;
  // None of the 5000 divisions is closed, so the parser has to end them all itself at the end of
  // the input. Only success is asked for, not what the text reads.
  for (int i = 0; i < 5000; ++i)
    deep += "<div>";
  deep += "deep";
  auto text = mail::plainTextFromHtml(deep);
  ASSERT_TRUE(text);

  std::string junk;
  // 7919 leaves 239 modulo 256, which is odd, so the bytes run 0, 239, 222 and on through all 256
  // values before repeating. The junk thus starts with a NUL and holds plenty of invalid UTF-8,
  // the same on every run.
  for (int i = 0; i < 2000; ++i)
    junk += static_cast<char>((i * 7919) % 256);
  EXPECT_TRUE(mail::plainTextFromHtml(junk));
}

}  // namespace
