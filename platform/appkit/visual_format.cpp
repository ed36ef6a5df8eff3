/*
 * Turns a visual format string such as "H:|-[a(>=50)]-8-[b]" into layout constraints in two
 * passes. The parser first reads the whole text into elements and the connections between them,
 * then build() makes the constraints, so a syntax error never yields a partial list. Parsing
 * methods share the cursor pos_ and return an error or nothing; the first error is passed straight
 * up to the caller.
 */
#include "platform/appkit/visual_format.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <variant>

#include "platform/appkit/view.h"

namespace ui {
namespace {

using Constraints = std::vector<std::shared_ptr<LayoutConstraint>>;

// One condition on a size or a distance. When view is set the constant is not used; the defaults
// mean "equal to 0, required".
struct Predicate {
  LayoutRelation relation = LayoutRelation::equal;
  double constant = 0;
  std::shared_ptr<View> view;  // a view predicate relating to another view's size
  float priority = priority::kRequired;
};

// A connection between two elements: its predicates, or the standard spacing.
struct Connection {
  // Set by a lone "-". The distance is chosen in build(), because it differs between two views and
  // between a view and its superview.
  bool standard = false;
  std::vector<Predicate> predicates;  // empty and not standard: flush
};

struct ViewElement {
  std::shared_ptr<View> view;
  std::vector<Predicate> predicates;
  // Empty for the first element, whose link to the superview is kept in leading_ instead.
  Connection before;  // from the previous element
};

// A recursive-descent parser for a single use: the cursor and the collected elements are not reset
// between parses.
class Parser {
 public:
  Parser(std::string_view format, const LayoutMetrics& metrics, const LayoutViews& views)
      : text_(format), metrics_(metrics), views_(views) {}

  ns::Result<Constraints> parse() {
    if (auto failure = parseElements()) return *failure;
    return build();
  }

 private:
  using Failure = std::optional<ns::Error>;

  ns::Error error(const std::string& what) const {
    return ns::Error{what + " at position " + std::to_string(pos_) + " in \"" + std::string(text_) +
                     "\""};
  }

  // The cast matters: isspace and its relatives are undefined for negative char values, which
  // non-ASCII bytes can give.
  void skipSpaces() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])))
      ++pos_;
  }
  bool atEnd() {
    skipSpaces();
    return pos_ >= text_.size();
  }
  char peek() {
    skipSpaces();
    // The null character stands for the end, so callers can compare the result with a token
    // without testing for the end first.
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  bool takeText(std::string_view token) {
    skipSpaces();
    // Near the end substr returns a shorter piece, which compares unequal; pos_ then stays put
    // apart from the skipped spaces.
    if (text_.substr(pos_, token.size()) != token) return false;
    pos_ += token.size();
    return true;
  }

  std::optional<std::string> name() {
    skipSpaces();
    const size_t start = pos_;
    if (pos_ >= text_.size() ||
        !(std::isalpha(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
      return std::nullopt;
    }
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
      ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  std::optional<double> number(bool signedAllowed) {
    skipSpaces();
    size_t end = pos_;
    if (signedAllowed && end < text_.size() && (text_[end] == '-' || text_[end] == '+')) ++end;
    const size_t digits = end;
    while (end < text_.size() &&
           (std::isdigit(static_cast<unsigned char>(text_[end])) || text_[end] == '.'))
      ++end;
    if (end == digits) return std::nullopt;
    // from_chars does not accept a leading plus, so it is stepped over; a minus is left for it to
    // read.
    const char* first = text_.data() + pos_ + (text_[pos_] == '+' ? 1 : 0);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(first, text_.data() + end, value);
    // The whole run must convert: for "1.2.3" conversion stops after "1.2", so the text is
    // refused. The cursor moves only on success.
    if (ec != std::errc() || ptr != text_.data() + end) return std::nullopt;
    pos_ = end;
    return value;
  }

  // A number or a metric's value.
  Failure constant(double& value, bool signedAllowed) {
    if (auto n = number(signedAllowed)) {
      value = *n;
      return std::nullopt;
    }
    // number() has already skipped the spaces, so this is the start of the word, and an unknown
    // metric is reported there rather than after its name.
    const size_t at = pos_;
    if (auto metric = name()) {
      const auto found = metrics_.find(*metric);
      if (found == metrics_.end()) {
        pos_ = at;
        return error("unknown metric \"" + *metric + "\"");
      }
      value = found->second;
      return std::nullopt;
    }
    return error("expected a number or a metric");
  }

  // Reads an optional relation, a value and an optional priority: "50" means equal to 50, while
  // ">=50@750" gives greaterThanOrEqual, 50 and 750. Metrics are looked up before views, so a name
  // present in both is taken as the metric.
  Failure predicate(Predicate& p, bool viewsAllowed) {
    if (takeText("==")) {
      p.relation = LayoutRelation::equal;
    } else if (takeText("<=")) {
      p.relation = LayoutRelation::lessThanOrEqual;
    } else if (takeText(">=")) {
      p.relation = LayoutRelation::greaterThanOrEqual;
    }
    const size_t at = pos_;
    if (auto n = number(true)) {
      p.constant = *n;
    } else if (auto word = name()) {
      if (const auto metric = metrics_.find(*word); metric != metrics_.end()) {
        p.constant = metric->second;
      } else if (const auto view = views_.find(*word); viewsAllowed && view != views_.end()) {
        if (!view->second) {
          pos_ = at;
          return error("the view \"" + *word + "\" is nil");
        }
        p.view = view->second;
      } else {
        pos_ = at;
        return error((viewsAllowed ? "unknown view or metric \"" : "unknown metric \"") + *word +
                     "\"");
      }
    } else {
      return error("expected a number, a metric or a view");
    }
    if (take('@')) {
      double value = 0;
      if (auto failure = constant(value, false)) return failure;
      // Written as a negated range test so that a metric holding NaN is refused too.
      if (!(value > 0 && value <= priority::kRequired)) {
        return error("a priority must lie between 0 (excluded) and 1000");
      }
      p.priority = static_cast<float>(value);
    }
    return std::nullopt;
  }

  // "(" predicate ("," predicate)* ")"
  Failure predicateList(std::vector<Predicate>& out, bool viewsAllowed) {
    if (!take('(')) return error("expected '('");
    // The body runs at least once, so empty parentheses are an error.
    do {
      Predicate p;
      if (auto failure = predicate(p, viewsAllowed)) return failure;
      out.push_back(std::move(p));
    } while (take(','));
    if (!take(')')) return error("expected ')'");
    return std::nullopt;
  }

  // After an element: nothing (flush) or "-" ... "-" or a lone "-".
  Failure connection(Connection& c) {
    if (!take('-')) return std::nullopt;  // flush
    // The character after the first dash picks the form: "-[" or "-|" is standard spacing, "-("
    // opens a predicate list, and anything else must be a bare number or metric.
    const char next = peek();
    if (next == '[' || next == '|') {
      c.standard = true;
      return std::nullopt;
    }
    if (next == '(') {
      if (auto failure = predicateList(c.predicates, false)) return failure;
    } else {
      Predicate p;
      // The bare form has no sign, relation or priority: "-8-" is accepted and "--8-" is not.
      // Those need parentheses, as in "-(>=8@500)-".
      if (auto failure = constant(p.constant, false)) return failure;
      c.predicates.push_back(p);
    }
    if (!take('-')) return error("expected '-'");
    return std::nullopt;
  }

  Failure view(ViewElement& element) {
    if (!take('[')) return error("expected '['");
    const size_t at = pos_;
    const auto viewName = name();
    if (!viewName) return error("expected a view name");
    const auto found = views_.find(*viewName);
    // A name mapped to nil is refused like a missing one, so each stored element has a view that
    // build() can use without checking.
    if (found == views_.end() || !found->second) {
      pos_ = at;
      return error("unknown view \"" + *viewName + "\"");
    }
    element.view = found->second;
    if (peek() == '(') {
      if (auto failure = predicateList(element.predicates, true)) return failure;
    }
    if (!take(']')) return error("expected ']'");
    return std::nullopt;
  }

  Failure parseElements() {
    skipSpaces();
    if (takeText("H:")) {
      vertical_ = false;
    } else if (takeText("V:")) {
      // Without a prefix the format is horizontal. No other part of the grammar contains a colon,
      // so one found anywhere else is reported as a bad orientation.
      vertical_ = true;
    } else if (text_.find(':') != std::string_view::npos) {
      return error("the orientation must be H: or V:");
    }
    if (take('|')) {
      leadingSuperview_ = true;
      if (auto failure = connection(leading_)) return failure;
    }
    // Each round needs a view, so success leaves at least one element, which build() relies on
    // when it takes the first and last.
    for (;;) {
      ViewElement element;
      element.before = std::move(pending_);
      // Moving copies the standard flag and leaves it set in pending_. Without this reset,
      // "[a]-[b][c]" would give b and c standard spacing instead of none.
      pending_ = {};
      if (auto failure = view(element)) return failure;
      elements_.push_back(std::move(element));
      if (atEnd()) return std::nullopt;
      if (auto failure = connection(pending_)) return failure;
      if (take('|')) {
        trailingSuperview_ = true;
        // The connection just read leads to the superview, not to another element, so it goes to
        // trailing_.
        trailing_ = std::move(pending_);
        if (!atEnd()) return error("nothing may follow the trailing '|'");
        return std::nullopt;
      }
      if (peek() != '[') return error("expected '[' or '|'");
    }
  }

  LayoutAttribute leadingEdge() const {
    return vertical_ ? LayoutAttribute::top : LayoutAttribute::leading;
  }
  LayoutAttribute trailingEdge() const {
    return vertical_ ? LayoutAttribute::bottom : LayoutAttribute::trailing;
  }
  LayoutAttribute dimension() const {
    return vertical_ ? LayoutAttribute::height : LayoutAttribute::width;
  }

  // first.firstAttribute rel second.secondAttribute + spacing, for each predicate.
  static void connect(Constraints& out, const Connection& c, double standard, const objc::Id& first,
                      LayoutAttribute firstAttribute, const objc::Id& second,
                      LayoutAttribute secondAttribute) {
    std::vector<Predicate> predicates = c.predicates;
    // No predicates means a lone dash or nothing at all; either becomes one required equality,
    // with the standard distance or 0.
    if (predicates.empty()) {
      Predicate spacing;
      spacing.constant = c.standard ? standard : 0;
      predicates.push_back(spacing);
    }
    for (const auto& p : predicates) {
      ConstraintSpec spec;
      spec.firstItem = first;
      spec.firstAttribute = firstAttribute;
      spec.relation = p.relation;
      spec.secondItem = second;
      spec.secondAttribute = secondAttribute;
      spec.constant = p.constant;
      spec.priority = p.priority;
      out.push_back(LayoutConstraint::make(spec));
    }
  }

  ns::Result<Constraints> build() {
    std::shared_ptr<View> superview;
    if (leadingSuperview_ || trailingSuperview_) {
      // The superview comes from the view next to a bar, the first one when both bars are present.
      // The other elements' superviews are not compared with it.
      const auto& edgeView = leadingSuperview_ ? elements_.front().view : elements_.back().view;
      superview = edgeView->superview();
      if (!superview) {
        return ns::Error{"'|' cannot be used in \"" + std::string(text_) +
                         "\": the view beside it has no superview"};
      }
    }
    Constraints out;
    for (size_t i = 0; i < elements_.size(); ++i) {
      const ViewElement& element = elements_[i];
      if (i == 0) {
        if (leadingSuperview_) {
          connect(out, leading_, kStandardSuperviewSpacing, element.view, leadingEdge(), superview,
                  leadingEdge());
        }
      } else {
        // The later view is the first item, so a positive constant is a gap: "[a]-8-[b]" gives
        // b.leading == a.trailing + 8.
        connect(out, element.before, kStandardSpacing, element.view, leadingEdge(),
                elements_[i - 1].view, trailingEdge());
      }
      for (const auto& p : element.predicates) {
        ConstraintSpec spec;
        spec.firstItem = element.view;
        spec.firstAttribute = dimension();
        spec.relation = p.relation;
        // "[b(==a)]" relates b's width to a's with constant 0; "[b(50)]" has no second item and
        // compares the width with 50.
        spec.secondItem = p.view;
        spec.secondAttribute = p.view ? dimension() : LayoutAttribute::notAnAttribute;
        spec.constant = p.view ? 0 : p.constant;
        spec.priority = p.priority;
        out.push_back(LayoutConstraint::make(spec));
      }
    }
    if (trailingSuperview_) {
      // The superview is the first item here, which keeps the inset positive: "[a]-12-|" gives
      // superview.trailing == a.trailing + 12.
      connect(out, trailing_, kStandardSuperviewSpacing, superview, trailingEdge(),
              elements_.back().view, trailingEdge());
    }
    return out;
  }

  std::string_view text_;
  // Held by reference, like the text view above, so the caller's maps and string must outlive the
  // parser.
  const LayoutMetrics& metrics_;
  const LayoutViews& views_;
  size_t pos_ = 0;
  bool vertical_ = false;
  bool leadingSuperview_ = false;
  bool trailingSuperview_ = false;
  Connection leading_;
  Connection trailing_;
  Connection pending_;
  std::vector<ViewElement> elements_;
};

}  // namespace

ns::Result<std::vector<std::shared_ptr<LayoutConstraint>>> constraintsWithVisualFormat(
    std::string_view format, const LayoutMetrics& metrics, const LayoutViews& views) {
  // The parser lives only for this expression, so its references to the arguments stay valid. The
  // constraints are returned without being added to any view.
  return Parser(format, metrics, views).parse();
}

}  // namespace ui
