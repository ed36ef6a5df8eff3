// Forms of a page as a person fills and submits them.

#include <gtest/gtest.h>

#include <string>

#include "platform/webkit/html_document.h"

namespace {

// Parses one page of three forms and checks what each would send, with no network involved. The
// fixture parses the page afresh for every test, so values typed in one test do not reach another.
// A test takes a form from the page, fills it by control name and asks for its submission, which
// is either a whole request (method, address, headers, body) or nothing when no button can be
// pressed.
constexpr const char* kPage = R"(<html><head><title>Forms &amp; more</title></head><body>
<form id="a" method="POST" action="/login?from=page">
  <input type="hidden" name="state" value="s t&amp;u">
  <input name="username">
  <input type="password" name="password">
  <input type="checkbox" name="remember">
  <input type="checkbox" name="terms" value="yes" checked>
  <input name="locked" value="x" disabled>
  <textarea name="note">two
lines</textarea>
  <select name="region"><option value="eu">EU</option><option value="us" selected>US</option></select>
  <input type="button" name="noise" value="never">
  <button type="submit" name="action" value="allow">Allow</button>
  <button type="submit" name="action" value="deny">Deny</button>
</form>
<form action="search"><input name="q" value="a+b c"><input type="submit" value="Go"></form>
<form action="https://other.test/x"><input name="only"></form>
</body></html>)";

class FormTest : public ::testing::Test {
 protected:
  // The base address decides the expected actions: "/login?from=page" replaces the whole path,
  // while "search" replaces only the last segment, giving /app/oauth/search. The port is kept in
  // both.
  std::unique_ptr<webkit::HTMLDocument> page =
      webkit::HTMLDocument::parse(kPage, "https://crm.test:8443/app/oauth/authorize?x=1");
};

TEST_F(FormTest, PageAndFormsAreRead) {
  EXPECT_EQ(page->title(), "Forms & more");
  const auto forms = page->forms();
  ASSERT_EQ(forms.size(), 3u);
  EXPECT_EQ(forms[0].action(), "https://crm.test:8443/login?from=page");
  EXPECT_EQ(forms[0].method(), "POST");
  EXPECT_EQ(forms[1].action(), "https://crm.test:8443/app/oauth/search");
  EXPECT_EQ(forms[1].method(), "GET");
  // The entity in the attribute is decoded on reading, so &amp; counts as one character here and
  // is encoded again as %26 in the body.
  EXPECT_EQ(forms[0].value("state"), "s t&u");
}

TEST_F(FormTest, APostSendsTheSuccessfulControlsFormEncoded) {
  auto form = page->forms()[0];
  ASSERT_TRUE(form.setValue("username", "Ada@acme.test"));
  ASSERT_TRUE(form.setValue("password", "correct horse+1%"));
  EXPECT_FALSE(form.setValue("remember", "on"));  // a checkbox is ticked, not typed into
  EXPECT_FALSE(form.setValue("missing", "x"));

  const auto deny = form.submission("deny");
  ASSERT_TRUE(deny);
  EXPECT_EQ(deny->method, "POST");
  EXPECT_EQ(deny->url, "https://crm.test:8443/login?from=page");
  ASSERT_EQ(deny->headers.size(), 1u);
  EXPECT_EQ(deny->headers[0].second, "application/x-www-form-urlencoded");
  // Fields follow page order. Left out are the unticked "remember", the disabled "locked", the
  // plain button "noise" and the submit button that was not pressed.
  EXPECT_EQ(deny->body,
            "state=s+t%26u&username=Ada%40acme.test&password=correct+horse%2B1%25&terms=yes"
            "&note=two%0Alines&region=us&action=deny");

  const auto first = form.submission();  // Enter presses the first submit button
  ASSERT_TRUE(first);
  EXPECT_NE(first->body.find("&action=allow"), std::string::npos);
  EXPECT_FALSE(form.submission("maybe"));
}

TEST_F(FormTest, AGetPutsTheFieldsInTheQuery) {
  const auto forms = page->forms();
  const auto search = forms[1].submission();
  ASSERT_TRUE(search);
  EXPECT_EQ(search->method, "GET");
  // The base's own ?x=1 is dropped. The submit button has no name, so it adds no field.
  EXPECT_EQ(search->url, "https://crm.test:8443/app/oauth/search?q=a%2Bb+c");
  EXPECT_TRUE(search->body.empty());
  EXPECT_FALSE(forms[2].submission());  // no submit button to press
}

}  // namespace
