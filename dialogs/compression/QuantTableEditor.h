// The common body of the two JPEG table editors: 8 x 8 boxes over one of the
// shared tables, with Cancel, Default and Save.
#pragma once

#include <array>
#include <cstdint>

#include <QLineEdit>
#include <QPushButton>

#include "forms/Forms.h"

namespace forms {

class QuantTableEditor : public FormBase {
  Q_OBJECT
 public:
  struct Kind {
    const char* formName;
    const char* caption;
    std::array<int32_t, 64>* table;
    bool* openFlag;
    void (*setDefault)();
    int boxHeightTwips;
  };
  QuantTableEditor(const Kind& kind);

  std::array<QLineEdit*, 64> boxes{};
  QPushButton* cmdCancel = nullptr;
  QPushButton* cmdDefeult = nullptr;
  QPushButton* cmdSave = nullptr;

  // Box i := the table's entry i. Runs when the editor is shown, on Default
  // and when the dialog asks for it after changing the tables.
  void Refresh();

  void Form_Unload() override;
  void cmdCancel_Click();
  void cmdDefeult_Click();
  // Every box as a whole number (halves to even) into the table, then the
  // table file. A box that does not convert shows the conversion's reason
  // and changes neither the table nor the file.
  void cmdSave_Click();

 protected:
  void showEvent(QShowEvent* event) override;
  bool* openFlag() const { return kind_.openFlag; }

 private:
  Kind kind_;
};

}  // namespace forms
