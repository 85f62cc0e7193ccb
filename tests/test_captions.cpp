// The fields' captions against the windows' own .ui files: each is the label beside the field's box
// in the main window's summary panel or, for the fields it does not show, in the details window.
#include "records/StudentRecord.h"
#include "tests/BuildFolders.h"
#include "tests/TestMain.h"

#include <QFile>
#include <QRect>
#include <QSet>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// A control of a .ui file: where it is in its window, and what it shows or is bound to.
struct Control {
    QString className;
    QString text;       // a label's caption
    QString dataField;  // a bound box's field
    QString page;       // the title of the tab page it is on; empty outside tab pages
    QRect rect;         // in the coordinates of its page (or of the window)
};

class UiFile {
public:
    explicit UiFile(const QString &name)
    {
        QFile file(sourceFolder() + QStringLiteral("/ui/") + name);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(file.fileName()));
        QXmlStreamReader xml(&file);
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("widget"))
                readWidget(xml, QString(), QPoint());
            else if (xml.name() != QLatin1String("ui"))
                xml.skipCurrentElement();
        }
        if (xml.hasError())
            qFatal("%s: %s", qPrintable(name), qPrintable(xml.errorString()));
    }

    const Control *boxOf(const QString &field) const
    {
        for (const Control &c : m_controls)
            if (c.dataField == field)
                return &c;
        return nullptr;
    }

    // The label a reader takes for the box's: on its row to its left, or just above it; the nearest.
    const Control *labelOf(const Control &box) const
    {
        const Control *best = nullptr;
        int bestDistance = INT_MAX;
        for (const Control &c : m_controls) {
            if (c.className != QLatin1String("QLabel") || c.page != box.page)
                continue;
            const QRect &l = c.rect;
            const QRect &b = box.rect;
            int distance = INT_MAX;
            // A label's designed width may reach a little under its box; it sizes itself to its text.
            if (l.left() < b.left() && l.right() <= b.left() + 4 && l.bottom() >= b.top() && l.top() <= b.bottom())
                distance = std::max(0, b.left() - l.right());
            else if (l.bottom() <= b.top() && b.top() - l.bottom() <= 10 && l.left() >= b.left() - 10
                     && l.left() <= b.right())
                distance = b.top() - l.bottom();
            if (distance < bestDistance) {
                bestDistance = distance;
                best = &c;
            }
        }
        return best;
    }

private:
    void readWidget(QXmlStreamReader &xml, QString page, QPoint origin)
    {
        Control control;
        control.className = xml.attributes().value(QLatin1String("class")).toString();
        control.page = page;
        while (xml.readNextStartElement()) {
            const auto element = xml.name();
            const QString name = xml.attributes().value(QLatin1String("name")).toString();
            if (element == QLatin1String("widget")) {
                readWidget(xml, page, origin + control.rect.topLeft());
            } else if (element == QLatin1String("layout") || element == QLatin1String("item")) {
                continue;  // descend
            } else if (element == QLatin1String("attribute") && name == QLatin1String("title")) {
                // A tab page: its controls are placed in it, whatever the tab bar above takes.
                page = readString(xml).trimmed();
                control.page = page;
                origin = QPoint();
            } else if (element == QLatin1String("property") && name == QLatin1String("geometry")) {
                control.rect = readRect(xml).translated(origin);
            } else if (element == QLatin1String("property") && name == QLatin1String("text")) {
                control.text = readString(xml);
            } else if (element == QLatin1String("property") && name == QLatin1String("dataField")) {
                control.dataField = readString(xml);
            } else {
                xml.skipCurrentElement();
            }
        }
        m_controls.push_back(control);
    }

    static QString readString(QXmlStreamReader &xml)
    {
        QString text;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("string"))
                text = xml.readElementText();
            else
                xml.skipCurrentElement();
        }
        return text;
    }

    static QRect readRect(QXmlStreamReader &xml)
    {
        int v[4] = {};
        while (xml.readNextStartElement()) {
            if (xml.name() != QLatin1String("rect")) {
                xml.skipCurrentElement();
                continue;
            }
            while (xml.readNextStartElement()) {
                const int i = QStringList{"x", "y", "width", "height"}.indexOf(xml.name().toString());
                const int value = xml.readElementText().toInt();
                if (i >= 0)
                    v[i] = value;
            }
        }
        return QRect(v[0], v[1], v[2], v[3]);
    }

    std::vector<Control> m_controls;
};

}  // namespace

class CaptionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyFieldIsCaptionedAsItsWindowShowsIt()
    {
        const UiFile mainWindow(QStringLiteral("Unit1.ui"));
        const UiFile details(QStringLiteral("Unit4.ui"));
        for (int i = 1; i < int(StudentRecord::fields.size()); ++i) {
            const StudentRecord::Field &field = StudentRecord::fields[std::size_t(i)];
            const QString name = StudentRecord::fieldName(i);
            const UiFile &window = mainWindow.boxOf(name) ? mainWindow : details;
            const Control *box = window.boxOf(name);
            QVERIFY2(box, qPrintable(name + QStringLiteral(": no window shows it")));
            const Control *label = window.labelOf(*box);
            QVERIFY2(label, qPrintable(name + QStringLiteral(": no label beside its box")));
            const QString typed = QString::fromUtf16(field.label) + u':';
            QVERIFY2(label->text == typed, qPrintable(QStringLiteral("%1: the window shows «%2», the table has «%3»")
                                                          .arg(name, label->text, typed)));
            const bool parentsPage = box->page == QString::fromUtf16(StudentRecord::mother)
                || box->page == QString::fromUtf16(StudentRecord::father);
            const QString page = field.page ? QString::fromUtf16(field.page) : QString();
            QVERIFY2(page == (parentsPage ? box->page : QString()),
                     qPrintable(QStringLiteral("%1: on the page «%2», the table names «%3»").arg(name, box->page, page)));
        }
    }

    void captionsTellTheFieldsApart()
    {
        QSet<QString> seen;
        for (int i = 0; i < int(StudentRecord::fields.size()); ++i) {
            const QString caption = StudentRecord::caption(i);
            QVERIFY2(!seen.contains(caption), qPrintable(caption));
            seen.insert(caption);
        }
        QCOMPARE(StudentRecord::caption(StudentRecord::fieldIndex(u"ТелМобОтца")),
                 QStringLiteral("Сведения об отце: Мобильный"));
        QCOMPARE(StudentRecord::caption(StudentRecord::fieldIndex(u"ТелМобСТ")), QStringLiteral("Мобильный телефон"));
    }
};

TEST_GUILESS_MAIN(CaptionsTest)
#include "test_captions.moc"
