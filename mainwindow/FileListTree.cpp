/*
 * Shows queued entries as a flat, one-column list whose nodes carry a key and an integer tag in
 * item data roles. It also remembers the key of the node that was current before the present one.
 * removeNode uses that key to choose which node becomes selected after a removal. Changes of the
 * current item made during a removal do not overwrite it.
 */
#include "mainwindow/FileListTree.h"

#include <QHeaderView>
#include <QMouseEvent>

namespace forms {

namespace {
constexpr int kKeyRole = Qt::UserRole;
constexpr int kTagRole = Qt::UserRole + 1;
}  // namespace

FileListTree::FileListTree(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(1);
  setHeaderHidden(true);
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformRowHeights(true);
  header()->setStretchLastSection(true);
  // Skipped while removing_ is set, so the reselection done inside removeNode cannot overwrite the
  // remembered key.
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
    if (!removing_ && before && before != now) previousKey_ = key(before);
  });
}

QTreeWidgetItem* FileListTree::nodeByKey(const QString& key) const {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* n = topLevelItem(i);
    if (FileListTree::key(n) == key) return n;
  }
  return nullptr;
}

QTreeWidgetItem* FileListTree::addNode(const QString& key, const QString& text) {
  auto* n = new QTreeWidgetItem(QStringList{text});
  n->setData(0, kKeyRole, key);
  n->setToolTip(0, text);
  addTopLevelItem(n);
  return n;
}

QString FileListTree::key(const QTreeWidgetItem* n) { return n->data(0, kKeyRole).toString(); }

int FileListTree::tag(const QTreeWidgetItem* n) { return n->data(0, kTagRole).toInt(); }

void FileListTree::setTag(QTreeWidgetItem* n, int tag) { n->setData(0, kTagRole, tag); }

QTreeWidgetItem* FileListTree::selectedNode() const {
  if (topLevelItemCount() == 0) return nullptr;
  QTreeWidgetItem* n = currentItem();
  return n;
}

void FileListTree::selectNode(QTreeWidgetItem* n) {
  setCurrentItem(n);
  if (n) n->setSelected(true);
}

void FileListTree::removeNode(QTreeWidgetItem* n, bool backToPrevious) {
  if (!n) return;
  const int at = indexOfTopLevelItem(n);
  const bool wasCurrent = currentItem() == n;
  // A removed node that was itself the previous one cannot be returned to.
  const QString previous = previousKey_ == key(n) ? QString() : previousKey_;
  removing_ = true;
  delete takeTopLevelItem(at);
  if (topLevelItemCount() > 0 && (wasCurrent || !currentItem())) {
    QTreeWidgetItem* back = backToPrevious && !previous.isEmpty() ? nodeByKey(previous) : nullptr;
    // Without a previous node to return to, the node now at the removed position is selected, or
    // the last node when the list got shorter. For example, removing index 2 of 3 gives min(2, 1)
    // = 1.
    selectNode(back ? back : topLevelItem(std::min(at, topLevelItemCount() - 1)));
    previousKey_.clear();
  } else {
    if (currentItem() && !currentItem()->isSelected()) currentItem()->setSelected(true);
    // The remembered key is kept only while any node remains.
    previousKey_ = topLevelItemCount() > 0 ? previous : QString();
  }
  removing_ = false;
}

void FileListTree::mouseReleaseEvent(QMouseEvent* event) {
  // The base handler runs first, so the selection has already followed the click when Click is
  // emitted.
  QTreeWidget::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) {
    // A click beside the nodes leaves the selection as it is.
    if (QTreeWidgetItem* n = currentItem(); n && !n->isSelected()) n->setSelected(true);
    emit Click();
  }
}

}  // namespace forms
