// Shared by the tests of the Utilities dialog's Convert and Enhance rows: the
// dialog on a real main window, images queued as opened files, the server's
// console lines of one Apply, and the messages it showed.
#pragma once

#include <algorithm>
#include <functional>
#include <string>

#include <QStringList>

#include <opencv2/core.hpp>

#include "common/SetAndNotify.h"
#include "dialogs/utilities/frmUtilities.h"
#include "platform/WaitCursor.h"
#include "server/Store.h"
#include "tests/mainwindow/Harness.h"
#include "tests/dialogs/UtilitiesHarness.h"
#include "tests/support/ConsoleRecorder.h"

namespace qelt::test {

// An image of any data type: band b, pixel (r, c) = f(b, r, c).
inline int32_t storeTyped(int rows, int cols, int bands, int32_t type,
                          const std::function<double(int, int, int)>& f) {
  qelt::Image im;
  if (!qelt::Image::make(im, bands, rows, cols, type)) return 0;
  for (int b = 0; b < bands; ++b) {
    cv::Mat d(rows, cols, CV_64F);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) d.at<double>(r, c) = f(b, r, c);
    d.convertTo(im.bands[static_cast<size_t>(b)], im.bands[static_cast<size_t>(b)].type());
  }
  return storeImage(std::move(im));
}

// Band `b` of an image as doubles.
inline cv::Mat bandOf(int32_t h, int b) {
  cv::Mat d;
  stored(h)->bands[static_cast<size_t>(b)].convertTo(d, CV_64F);
  return d;
}

// The number of distinct values in band 0.
inline int distinctValues(int32_t h) {
  cv::Mat d = bandOf(h, 0);
  std::vector<double> v(d.begin<double>(), d.end<double>());
  std::sort(v.begin(), v.end());
  return static_cast<int>(std::unique(v.begin(), v.end()) - v.begin());
}

// `caption` is `name` followed by the queue's slot number.
inline ::testing::AssertionResult namedAs(const QString& caption, const QString& name) {
  bool number = false;
  if (caption.startsWith(name)) caption.mid(name.size()).toInt(&number);
  if (number) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << '"' << caption.toStdString() << "\" is not \"" << name.toStdString()
                                       << "\" and a slot number";
}

class UtilitiesRows : public UtilitiesTest {
 protected:
  void makeCurrent(const QString& name) {
    main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey(name));
  }

  // Clicks Apply; `lines` then holds its console lines, `shown` its messages.
  // Answers the image it queued (0 when none).
  int32_t apply(forms::frmUtilities& u) {
    return applyBy([&u] { clickShown(u.OK); });
  }
  int32_t applyBy(const std::function<void()>& action) {
    fakes().messageBox->shown.clear();
    console_.take();
    const size_t before = main->queuedImages().size();
    action();
    processEvents();
    EXPECT_FALSE(platform::WaitCursor::showing());
    lines = console_.take().split('\n', Qt::SkipEmptyParts);
    shown = fakes().messageBox->texts();
    const auto now = main->queuedImages();
    if (now.size() == before) return 0;
    caption = now.back().caption;
    return now.back().handle;
  }
  // The names of the console lines of `functions`, in order.
  QStringList sequence(const QStringList& functions) const {
    QStringList out;
    for (const QString& l : lines) {
      const QString name = l.section('(', 0, 0);
      if (functions.contains(name)) out << name;
    }
    return out;
  }
  // The arguments after the image of every line of `function`.
  QStringList args(const QString& function) const {
    return ConsoleRecorder::afterImage(ConsoleRecorder::callsIn(lines, function));
  }

  ConsoleRecorder console_;
  QStringList lines;
  QStringList shown;
  QString caption;
};

}  // namespace qelt::test
