/*
 * Tests three shared helpers: MaxOf, which takes the first value only when it is greater;
 * FillComboBox, which replaces a combo box's entries from numbers or strings without choosing one
 * or running its handlers; and PathExists, which holds only for a path that resolves to a file.
 */
#include "common/SharedRoutines.h"

#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include "common/SetAndNotify.h"

namespace {

TEST(SharedRoutines, MaxOfAnswersTheFirstOnlyWhenItIsGreater) {
  struct Case {
    double a, b, want;
  };
  const Case cases[] = {{2, 3, 3}, {3, 3, 3}, {-1, -2, -1}, {0.5, -0.5, 0.5}, {-1e300, 1e-300, 1e-300}};
  for (const auto& c : cases) EXPECT_EQ(common::MaxOf(c.a, c.b), c.want) << c.a << ", " << c.b;
}

QStringList entries(const QComboBox& box) {
  QStringList out;
  for (int i = 0; i < box.count(); ++i) out << box.itemText(i);
  return out;
}

TEST(SharedRoutines, FillComboBoxReplacesTheListSelectsNothingAndRunsNoHandler) {
  for (bool editable : {false, true}) {
    SCOPED_TRACE(editable ? "editable" : "drop-down list");
    QComboBox box;
    box.setEditable(editable);
    box.addItems({"old1", "old2"});
    // A chosen entry beforehand shows that filling clears the choice and the text.
    box.setCurrentIndex(1);
    int clicks = 0, changes = 0;
    common::onListClick(&box, [&] { ++clicks; });
    common::onListChange(&box, [&] { ++changes; });

    // Doubles are written in short form, so 1 appears without a decimal point.
    common::FillComboBox(&box, std::vector<double>{0.5, 1, 2.25});
    EXPECT_EQ(entries(box), QStringList({"0.5", "1", "2.25"}));
    EXPECT_EQ(common::listIndex(&box), -1);
    EXPECT_EQ(box.currentText(), QString());

    common::FillComboBox(&box, QStringList{"a", "b"});
    EXPECT_EQ(entries(box), QStringList({"a", "b"}));
    common::FillComboBox(&box, std::vector<int>{3, 5, 7});
    EXPECT_EQ(entries(box), QStringList({"3", "5", "7"}));

    common::FillComboBox(&box, std::vector<QString>{});
    EXPECT_EQ(box.count(), 0);
    EXPECT_EQ(common::listIndex(&box), -1);
    EXPECT_EQ(box.currentText(), QString());
    // None of the fills ran the click or change handler.
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(changes, 0);

    // Choosing a default entry afterwards sets the text and runs the click.
    common::FillComboBox(&box, QStringList{"3", "5", "7"});
    common::setListIndex(&box, 1);
    EXPECT_EQ(box.currentText(), QStringLiteral("5"));
    EXPECT_EQ(clicks, 1);
  }
}

TEST(SharedRoutines, PathExistsOnlyForFiles) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("data.tmp__");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  const QString folder = dir.filePath("sub");
  ASSERT_TRUE(QDir().mkdir(folder));
  const QString link = dir.filePath("link");
  ASSERT_TRUE(QFile::link(file, link));
  const QString dangling = dir.filePath("dangling");
  ASSERT_TRUE(QFile::link(dir.filePath("gone"), dangling));

  struct Case {
    QString path;
    bool want;
  };
  // A link to the file counts, since it is followed; a folder, a dangling link, a missing path and
  // an empty path do not.
  const Case cases[] = {{file, true},   {link, true},          {folder, false},
                        {dangling, false}, {dir.filePath("missing"), false}, {QString(), false}};
  for (const auto& c : cases) EXPECT_EQ(common::PathExists(c.path), c.want) << c.path.toStdString();
}

}  // namespace
