#pragma once

// Combo boxes: text fields with a list of items from a data source (numberOfItemsInComboBox:,
// comboBox:objectValueForItemAtIndex:, asked at each use). While `completes` is set, typing asks
// the data source's comboBox:completedString: (when it answers it) and the field takes the text it
// returns, as the platform completes the typed text in place. Typing forgets the selected item;
// choosing an item (selectItemAtIndex) takes its text.
//
// Runtime class "NSComboBox" (a text field) adds: dataSource, setDataSource:, usesDataSource,
// setUsesDataSource:, completes, setCompletes:, numberOfItems, itemObjectValueAtIndex:,
// indexOfSelectedItem, selectItemAtIndex:, reloadData. Main thread only.

#include <memory>
#include <string>

#include "platform/appkit/control.h"

namespace ui {

inline constexpr const char* kComboBoxClass = "NSComboBox";

class ComboBox final : public TextField {
 public:
  explicit ComboBox(objc::Class* cls) noexcept : TextField(cls) {}

  static std::shared_ptr<ComboBox> make(Rect frame = {});

  objc::Id dataSource() const { return dataSource_.lock(); }
  void setDataSource(const objc::Id& source) { dataSource_ = source; }
  bool usesDataSource() const { return usesDataSource_; }
  void setUsesDataSource(bool uses) { usesDataSource_ = uses; }
  bool completes() const { return completes_; }
  void setCompletes(bool completes) { completes_ = completes; }

  long numberOfItems() const;
  // The item's text; empty past the end.
  std::string itemAt(long index) const;
  long indexOfSelectedItem() const { return selected_; }
  // Out of range: no item is selected and the text stays.
  void selectItemAtIndex(long index);
  void reloadData();

  // What typing `text` does (see above); the text the field then holds.
  std::string typed(std::string text);

  std::string outlineDetail() const override;

 private:
  objc::WeakId dataSource_;
  bool usesDataSource_ = true;
  bool completes_ = true;
  long selected_ = -1;
};

}  // namespace ui
