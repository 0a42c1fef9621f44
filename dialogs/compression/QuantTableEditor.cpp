/*
 * Shows one shared 64-entry quantisation table, reached through the Kind's pointer, as an 8 x 8
 * grid of text boxes with Cancel, Default and Save buttons. Refresh copies the table into the
 * boxes at construction, on every show and after Default. Save parses all 64 boxes before touching
 * the table, then stores them and rewrites the table file. Cancel and Form_Unload clear the open
 * flag that the Kind points to.
 */
#include "dialogs/compression/QuantTableEditor.h"

#include <algorithm>

#include <QLabel>

#include "common/NumberText.h"
#include "dialogs/compression/QuantTables.h"
#include "platform/MessageBox.h"
#include "platform/Twips.h"

namespace forms {

namespace {
constexpr int kWidthTwips = 4560;
constexpr int kHeightTwips = 4410;
}  // namespace

QuantTableEditor::QuantTableEditor(const Kind& kind) : FormBase(kind.formName), kind_(kind) {
  auto* body = new QWidget;
  // One loop places both header sets: column numbers step 480 twips across the top, and row
  // numbers step 360 twips down the left, matching the box pitch below.
  for (int i = 0; i < 8; ++i) {
    auto* col = new QLabel(QString::number(i + 1), body);
    col->setAlignment(Qt::AlignCenter);
    col->setGeometry(platform::formRect(480 + 480 * i, 120, 375, 255));
    auto* row = new QLabel(QString::number(i + 1), body);
    row->setAlignment(Qt::AlignCenter);
    row->setGeometry(platform::formRect(0, 480 + 360 * i, 375, 255));
  }
  for (int i = 0; i < 64; ++i) {
    // Boxes are row-major. For example, i = 10 gives r = 1 and c = 2, so the box sits at left 480
    // + 960 = 1440 and top 480 + 360 = 840, under column header 3 and beside row header 2.
    const int r = i / 8, c = i % 8;
    auto* box = new QLineEdit(QString::number((*kind.table)[i]), body);
    box->setAlignment(Qt::AlignCenter);
    // No taller than the row pitch: a box must not lie over the one below.
    box->setGeometry(platform::formRect(480 + 480 * c, 480 + 360 * r, 495, std::min(kind.boxHeightTwips, 360)));
    boxes[i] = box;
  }
  cmdCancel = new QPushButton("Cancel", body);
  cmdCancel->setGeometry(platform::formRect(120, 3600, 975, 375));
  cmdDefeult = new QPushButton("Default", body);
  cmdDefeult->setGeometry(platform::formRect(1680, 3600, 975, 375));
  cmdSave = new QPushButton("Save", body);
  cmdSave->setGeometry(platform::formRect(3240, 3600, 975, 375));
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  connect(cmdDefeult, &QPushButton::clicked, this, [this] { cmdDefeult_Click(); });
  connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });

  setWidget(body);
  setWindowTitle(kind.caption);
  setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  // The window keeps its size.
  setFixedSize(platform::formSize(kWidthTwips, kHeightTwips));
  move(platform::formPoint(65, 351));
  Refresh();
}

void QuantTableEditor::Refresh() {
  for (int i = 0; i < 64; ++i) boxes[i]->setText(QString::number((*kind_.table)[i]));
}

void QuantTableEditor::showEvent(QShowEvent* event) {
  FormBase::showEvent(event);
  Refresh();
}

void QuantTableEditor::Form_Unload() { *kind_.openFlag = false; }

void QuantTableEditor::cmdCancel_Click() {
  hide();
  *kind_.openFlag = false;
}

void QuantTableEditor::cmdDefeult_Click() {
  kind_.setDefault();
  Refresh();
}

void QuantTableEditor::cmdSave_Click() {
  // The parsed values collect in this local array, so an error at any box returns before the
  // shared table is assigned.
  std::array<int32_t, 64> values{};
  for (int i = 0; i < 64; ++i) {
    const auto v = common::tryInt32(boxes[i]->text());
    if (!v) {
      platform::msgBox(QString::fromLatin1(common::failureText(v.failure)), platform::MsgButtons::OK,
                       platform::MsgIcon::None, QString(), this);
      // Parsing goes in index order, so focus lands on the first box, by row then column, that
      // fails.
      boxes[i]->setFocus();
      return;
    }
    values[i] = *v;
  }
  *kind_.table = values;
  QString why;
  if (!compression::WriteQuantTableFile(&why))
    platform::msgBox(why, platform::MsgButtons::OK, platform::MsgIcon::None, QString(), this);
}

}  // namespace forms
