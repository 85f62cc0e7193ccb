// The main window's list on a register of 100,000 students: attaching it to the open table,
// drawing one screenful after another, showing single rows inserted, written and deleted, the
// register filtered and the list ordered by a column, against the floor: the same table read
// through SQLite's C API.
// Usage: QT_QPA_PLATFORM=offscreen bench_grid [DATABASE]
#include "bench/BenchSupport.h"
#include "records/StudentRecord.h"
#include "records/Unit3.h"
#include "ui/DBGrid.h"

#include <QApplication>
#include <QFileInfo>
#include <QScrollBar>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString path = Bench::registerFile(app.arguments());
    const double baseline = Bench::measureBaseline(path);

    TDataModule3 store;
    store.ADOConnection1.open(QFileInfo(path).fileName());
    store.TInfSt.open();
    DBGrid grid;
    grid.setColumns({QStringLiteral("Код|ID|hidden"), QStringLiteral("Группа|Группа|50"),
                     QStringLiteral("ФамилияСТ|Фамилия|84"), QStringLiteral("ИмяСТ|Имя|61"),
                     QStringLiteral("ОтчествоСТ|Отчество|83"), QStringLiteral("ДатаРождСТ|Дата рождения|86"),
                     QStringLiteral("ТелДомСТ|Тел. Дом|56"), QStringLiteral("ТелМобСТ|Тел. Моб|70"),
                     QStringLiteral("АдресПоПрописке|Адрес по прописке|113"),
                     QStringLiteral("АдресВРубц|Адрес в Vivovoreе|127"), QStringLiteral("Обучение|Вид обучения|75")});
    grid.resize(857, 206);
    grid.show();
    Bench::report("List: attach to the open table", Bench::bestOf(5, [&] {
                      grid.attach(nullptr);
                      grid.attach(&store.DSInfST);
                      grid.grab();
                  }), baseline);
    QScrollBar *bar = grid.verticalScrollBar();
    const int pages = 200;
    Bench::report("List: draw one screenful (of 200 spread)", Bench::bestOf(3, [&] {
                      for (int page = 0; page < pages; ++page) {
                          bar->setValue(bar->maximum() / pages * page);
                          grid.grab();
                      }
                  }) / pages, baseline);
    Bench::report("List: move the current record to the end", Bench::bestOf(5, [&] {
                      store.TInfSt.first();
                      store.TInfSt.last();
                      grid.grab();
                  }), baseline);
    // Changes of single rows, the list standing in the middle of the register.
    store.TInfSt.moveTo(Bench::students / 2);
    grid.grab();
    Bench::report("List: a new record inserted and dropped", Bench::bestOf(5, [&] {
                      store.TInfSt.insert();
                      grid.grab();
                      store.TInfSt.cancel();
                      grid.grab();
                  }), baseline);
    const auto postAndDelete = [&] {
        store.TInfSt.insert();
        store.TInfSt.setFieldValue(QStringLiteral("ФамилияСТ"), QStringLiteral("Новиков"));
        store.TInfSt.post();
        grid.grab();
        store.TInfSt.deleteRecord();
        grid.grab();
    };
    Bench::report("List: a new record posted and deleted", Bench::bestOf(5, postAndDelete), baseline);
    Bench::report("List: filtered to one group and back", Bench::bestOf(5, [&] {
                      store.TInfSt.setFilter(QStringLiteral("Группа='ПИ-21'"));
                      grid.grab();
                      store.TInfSt.setFilter(QString());
                      grid.grab();
                  }), baseline);
    // A click on a heading: the whole list in Russian alphabetical order, the current record kept.
    // The first order by a column makes its collation keys; later ones reuse them.
    store.TInfSt.setFilter(QString());
    const int surname = store.TInfSt.fieldIndex(QStringLiteral("ФамилияСТ"));
    Bench::report("List: ordered by surname, keys made", Bench::bestOf(1, [&] {
                      store.TInfSt.setOrder(surname, false);
                      grid.grab();
                  }), baseline);
    bool descending = false;
    Bench::report("List: ordered the other way, keys kept", Bench::bestOf(5, [&] {
                      descending = !descending;
                      store.TInfSt.setOrder(surname, descending);
                      grid.grab();
                  }), baseline);
    Bench::report("List: ordered, a record posted, deleted", Bench::bestOf(5, postAndDelete), baseline);
    return 0;
}
