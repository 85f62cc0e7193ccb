// Every window on small and scaled screens: at its designed place where that fits, else moved (never
// resized) wholly onto the screen's available area; and back at its place after a maximise. Each
// case runs placement_child on a screen of its own: Qt's offscreen platform with a screen of the
// given size, or Xvfb with a window manager, whose frames and maximising are a desktop's.
#include "tests/TestMain.h"
#include "tests/ToolProcess.h"
#include "tests/VirtualDisplay.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Where the windows' descriptions put them (frame's top-left corner, in pixels of 96 per inch).
const QHash<QString, QPoint> designedPositions{{QStringLiteral("TForm1"), {407, 146}},
                                               {QStringLiteral("TForm2"), {340, 179}},
                                               {QStringLiteral("TForm4"), {712, 129}}};
// What the child must have seen: the three windows, the preview, and those of «Сервис» that open
// without a file chosen first.
const QStringList windowsOpened{QStringLiteral("TForm1"),         QStringLiteral("TForm2"),
                                QStringLiteral("TForm4"),         QStringLiteral("PreviewWindow"),
                                QStringLiteral("FindWindow"),     QStringLiteral("HistoryWindow"),
                                QStringLiteral("DeletedWindow"),  QStringLiteral("OrganizationWindow"),
                                QStringLiteral("GroupsWindow"),   QStringLiteral("ArchiveReasonDialog"),
                                QStringLiteral("ArchiveWindow")};

enum class Platform { Offscreen, WindowManager };

struct Place {
    QString window;
    QString moment;
    QRect frame;
    QRect available;
};

QRect rectOf(const QString &text)
{
    const QStringList numbers = text.split(u' ');
    if (numbers.size() != 4)
        qFatal("not a rectangle: %s", qPrintable(text));
    return {numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt()};
}

// Whether `inner` runs from `outer`'s start where it is longer, and lies within it where it is not.
bool fitsAlong(int innerStart, int innerLength, int outerStart, int outerLength)
{
    if (innerLength > outerLength)
        return innerStart == outerStart;
    return innerStart >= outerStart && innerStart + innerLength <= outerStart + outerLength;
}

class PlacementRun {
public:
    PlacementRun(Platform platform, QSize screen, double scale)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (platform == Platform::WindowManager) {
            m_display = std::make_unique<VirtualDisplay>(screen);
            environment = m_display->environment();
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        } else {
            const QString config = m_folder.filePath(QStringLiteral("screen.json"));
            QFile file(config);
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write %s", qPrintable(config));
            const QJsonObject one{{"name", "screen"},         {"x", 0},          {"y", 0},
                                  {"width", screen.width()},  {"height", screen.height()},
                                  {"logicalDpi", 96},         {"logicalBaseDpi", 96}};
            file.write(QJsonDocument(QJsonObject{{"screens", QJsonArray{one}}}).toJson());
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        }
        environment.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        m_environment = environment;
    }

    QList<Place> places(const QStringList &arguments = {}) const
    {
        const ToolRun run = runProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/placement_child"),
                                       m_folder.path(), arguments, m_environment);
        if (run.exitCode != 0)
            qFatal("placement_child failed (%d): %s", run.exitCode, qPrintable(run.err));
        QList<Place> places;
        for (const QString &line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList parts = line.split(u'\t');
            if (parts.size() != 4)
                qFatal("unexpected line from placement_child: %s", qPrintable(line));
            places.append({parts[0], parts[1], rectOf(parts[2]), rectOf(parts[3])});
        }
        return places;
    }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<VirtualDisplay> m_display;
    QProcessEnvironment m_environment;
};

// Every screen offscreen, where a case takes a second; with a window manager, those that tell most.
void addScreens(bool all)
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<double>("scale");
    QTest::newRow("1920x1080") << QSize(1920, 1080) << 1.0;
    if (all) {
        QTest::newRow("1920x1080 at 150 %") << QSize(1920, 1080) << 1.5;
        QTest::newRow("1366x768") << QSize(1366, 768) << 1.0;
    }
    QTest::newRow("1366x768 at 125 %") << QSize(1366, 768) << 1.25;
    QTest::newRow("1366x768 at 150 %") << QSize(1366, 768) << 1.5;
    QTest::newRow("1024x600") << QSize(1024, 600) << 1.0;
}

void verifyEveryWindowOnTheScreen(Platform platform, QSize screen, double scale)
{
    QSet<QString> seen;
    for (const Place &place : PlacementRun(platform, screen, scale).places()) {
        seen.insert(place.window);
        const QRect &frame = place.frame;
        const QRect &available = place.available;
        const QString where = QStringLiteral("%1 at %2,%3 %4x%5 on %6x%7")
                                  .arg(place.window)
                                  .arg(frame.x())
                                  .arg(frame.y())
                                  .arg(frame.width())
                                  .arg(frame.height())
                                  .arg(available.width())
                                  .arg(available.height());
        QVERIFY2(fitsAlong(frame.x(), frame.width(), available.x(), available.width())
                     && fitsAlong(frame.y(), frame.height(), available.y(), available.height()),
                 qPrintable(where));
        const auto designed = designedPositions.constFind(place.window);
        if (designed != designedPositions.cend() && available.contains(QRect(*designed, frame.size())))
            QVERIFY2(frame.topLeft() == *designed, qPrintable(where));
    }
    for (const QString &window : windowsOpened)
        QVERIFY2(seen.contains(window), qPrintable(window));
}

void skipWithoutDisplay()
{
    const QString missing = VirtualDisplay::missingPrograms();
    if (!missing.isEmpty())
        SKIP_WITHOUT_FIXTURE(qPrintable(missing));
}

}  // namespace

class TestScreens : public QObject {
    Q_OBJECT

private slots:
    void everyWindowOnTheScreen_data() { addScreens(true); }
    void everyWindowOnTheScreen()
    {
        QFETCH(QSize, screen);
        QFETCH(double, scale);
        verifyEveryWindowOnTheScreen(Platform::Offscreen, screen, scale);
    }

    // Framed by a window manager, which puts the frame around the window only once it is mapped.
    void everyWindowOnTheScreenWithAWindowManager_data() { addScreens(false); }
    void everyWindowOnTheScreenWithAWindowManager()
    {
        QFETCH(QSize, screen);
        QFETCH(double, scale);
        skipWithoutDisplay();
        verifyEveryWindowOnTheScreen(Platform::WindowManager, screen, scale);
    }

    // Maximised and restored through the window manager, a window comes back where it was.
    void maximisedAndRestoredInPlace_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<double>("scale");
        QTest::newRow("1920x1080") << QSize(1920, 1080) << 1.0;
        QTest::newRow("1366x768 at 125 %") << QSize(1366, 768) << 1.25;
    }
    void maximisedAndRestoredInPlace()
    {
        QFETCH(QSize, screen);
        QFETCH(double, scale);
        skipWithoutDisplay();
        QHash<QString, QRect> shown;
        QSet<QString> restored;
        for (const Place &place :
             PlacementRun(Platform::WindowManager, screen, scale).places({QStringLiteral("--maximise-and-restore")})) {
            if (place.moment == QLatin1String("shown")) {
                shown.insert(place.window, place.frame);
                continue;
            }
            QCOMPARE(place.frame, shown.value(place.window));
            restored.insert(place.window);
        }
        QCOMPARE(restored, (QSet<QString>{QStringLiteral("TForm1"), QStringLiteral("TForm4")}));
    }
};

TEST_MAIN(TestScreens)
#include "test_screens.moc"
