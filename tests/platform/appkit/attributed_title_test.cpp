// Attributed titles: attributes over ranges of a text, kept per character, and a button that
// carries one beside its plain title.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/appkit/attributed_string.h"
#include "platform/appkit/control.h"

namespace ui {
// Readable failures: the attributes that are set.
void PrintTo(const TitleAttributes& attributes, std::ostream* out) {
  *out << "{" << (attributes.color ? describe(*attributes.color) : "no colour") << ", "
       << (attributes.fontSize ? std::to_string(*attributes.fontSize) + " pt" : "no size") << ", "
       << (attributes.alignment
               ? "alignment " + std::to_string(static_cast<int>(*attributes.alignment))
               : "no alignment")
       << "}";
}
// GoogleTest finds these printers by argument-dependent lookup, so they have to stay in namespace
// ui, beside the types they print.
void PrintTo(const AttributedString::Run& run, std::ostream* out) {
  *out << "[" << run.location << ", +" << run.length << "] ";
  PrintTo(run.attributes, out);
}
}  // namespace ui

namespace {

using ui::AttributedString;
using ui::TitleAttributes;

// Sets all three attributes, so one that gets lost in a later change shows up in a comparison.
const TitleAttributes kLink{ui::kBlueColor, 11.0, ui::TextAlignment::right};

TEST(AttributedString, LaterAttributesOverrideOnlyWhatTheySetOverTheirRange) {
  AttributedString text("Go \u279C", kLink);  // the arrow is three bytes
  // Offsets and lengths count bytes: "Go " takes 0 to 2 and the arrow 3 to 5, which makes six.
  ASSERT_EQ(text.length(), 6u);
  ASSERT_TRUE(text.addAttributes({.color = ui::kRedColor}, 3, 3));
  EXPECT_EQ(text.attributesAt(3), (TitleAttributes{ui::kRedColor, 11.0, ui::TextAlignment::right}))
      << "the size and the alignment are kept";
  // The second change covers the same range and must keep the red of the first, so attributes
  // build up one by one instead of being replaced as a set.
  ASSERT_TRUE(text.addAttributes({.fontSize = 14.0}, 3, 3));
  const TitleAttributes arrow{ui::kRedColor, 14.0, ui::TextAlignment::right};
  EXPECT_EQ(text.attributesAt(0), kLink);
  EXPECT_EQ(text.attributesAt(2), kLink);
  EXPECT_EQ(text.attributesAt(3), arrow) << "the alignment is kept";
  EXPECT_EQ(text.attributesAt(5), arrow);
  EXPECT_EQ(text.attributesAt(6), TitleAttributes{}) << "nothing past the end";
  // Neighbouring bytes with equal attributes come back as one run, so the six bytes give two runs
  // of three.
  EXPECT_EQ(text.runs(), (std::vector<AttributedString::Run>{{0, 3, kLink}, {3, 3, arrow}}));
}

TEST(AttributedString, ARangeThatPassesTheEndOrCutsACharacterChangesNothing) {
  AttributedString text("Go \u279C", kLink);
  // A copy to compare with, since a refused call must not leave part of its range changed.
  const AttributedString before = text;
  const TitleAttributes red{.color = ui::kRedColor};
  EXPECT_FALSE(text.addAttributes(red, 4, 2)) << "starts inside the arrow";
  EXPECT_FALSE(text.addAttributes(red, 3, 2)) << "ends inside the arrow";
  // 5 + 4 is 9, past the length of 6; the range is refused as a whole and not cut down to fit.
  EXPECT_FALSE(text.addAttributes(red, 5, 4)) << "passes the end";
  // A start beyond the length is refused even when the range is empty, while a start equal to the
  // length is accepted below and changes nothing.
  EXPECT_FALSE(text.addAttributes(red, 7, 0)) << "starts past the end";
  EXPECT_EQ(text, before);
  EXPECT_TRUE(text.addAttributes(red, 6, 0)) << "an empty range at the end";
  EXPECT_EQ(text, before);
  EXPECT_TRUE(AttributedString().runs().empty());
}

TEST(ButtonTitle, AnAttributedTitleGivesItsTextAndAPlainTitleDropsIt) {
  const auto button = ui::Button::make("Plain");
  EXPECT_FALSE(button->attributedTitle());
  AttributedString title("Remove",
                         {ui::RgbColor{0.679, 0.104, 0.048, 1.0}, 13.0, ui::TextAlignment::center});
  button->setAttributedTitle(title);
  // The plain title follows the attributed one, so code that reads only title() still sees the
  // text.
  EXPECT_EQ(button->title(), "Remove");
  ASSERT_TRUE(button->attributedTitle());
  EXPECT_EQ(*button->attributedTitle(), title);
  // Setting a plain title has to drop the attributed one, or the button would hold two titles that
  // disagree.
  button->setTitle("Other");
  EXPECT_EQ(button->title(), "Other");
  EXPECT_FALSE(button->attributedTitle()) << "a plain title has no attributes left over";
}

}  // namespace
