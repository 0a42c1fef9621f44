// The common frame of the tabbed operation dialogs: a tab strip over a page
// in which each tab's option frame is moved into view or out of it, as the
// dialogs do it.
#pragma once

#include <QGroupBox>
#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <QTabBar>
#include <vector>

#include "forms/Forms.h"

namespace forms {

class TabbedDialog : public FormBase {
  Q_OBJECT
 public:
  TabbedDialog(const QString& formName, const QString& caption, const QStringList& tabCaptions,
               QWidget* parent = nullptr);

  // The strip; tab n of the design is index n - 1.
  QTabBar* tabStrip() const { return tabs_; }
  // The page below the strip that holds the frames.
  QWidget* page() const { return page_; }

  // Adds an option frame holding one option button (a tab's first method).
  QGroupBox* addFrame(const QString& title, const QString& firstOption);
  QGroupBox* frame(int i) const { return frames_.at(i); }
  QRadioButton* firstOption(int i) const { return options_.at(i); }

  // Moves a frame to (left, top) in twips; a frame out of view lies at a
  // large negative position and is disabled, one in view is enabled.
  static void placeFrame(QWidget* frame, int leftTwips, int topTwips);
  static bool inView(const QWidget* frame);

 private:
  QTabBar* tabs_;
  QWidget* page_;
  std::vector<QGroupBox*> frames_;
  std::vector<QRadioButton*> options_;
};

}  // namespace forms
