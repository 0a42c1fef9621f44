#include "common/SharedRoutines.h"

#include <QFileInfo>
#include <QSignalBlocker>

#include "common/SetAndNotify.h"

namespace common {

void FillComboBox(QComboBox* box, const QStringList& items) {
  if (!box) return;
  prepareList(box);
  QSignalBlocker quiet(box);
  box->clear();
  box->addItems(items);
  // Qt selects the first entry added to an empty list; a freshly filled list
  // has no position and no text.
  box->setCurrentIndex(-1);
  if (box->isEditable()) box->setEditText(QString());
  markListTyped(box, false);
}

bool PathExists(const QString& path) {
  if (path.isEmpty()) return false;
  return QFileInfo(path).isFile();
}

}  // namespace common
