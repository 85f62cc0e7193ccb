/*
 * Invents students and writes them into a register. Each student comes from a generator seeded
 * with the student's index, which picks from the word lists below and joins the picks into field
 * values in table order. createDemoDatabase wraps this in a row source that makes students while
 * they are being written, so the whole set is never held in memory, and hands it to the functions
 * that create or fill a database.
 */
#include "tools/DemoStudents.h"

#include "records/engines/Schema.h"
#include "tools/FilledDatabase.h"

#include <array>

namespace DemoStudents {
namespace {

// A small, fixed generator, so that demo data is the same on every machine.
class Random {
public:
    // Unsigned arithmetic wraps modulo 2^64, so any index is a valid seed; index 0 still gets a
    // non-zero state from the added constant.
    explicit Random(quint64 seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    quint64 next()
    {
        // The state moves by a fixed step, and only the copy in z is mixed; the mixing never feeds
        // back into the state.
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1, and n must be above zero. The remainder is taken while the number is still
    // unsigned, so the result is never negative.
    int below(int n) { return int(next() % quint64(n)); }
    // chance(30) holds for the draws 0 to 29, that is 30 of 100.
    bool chance(int percent) { return below(100) < percent; }
    template <typename T, size_t N>
    QString pick(const std::array<T, N> &items) { return QString::fromUtf8(items[below(int(N))]); }
    // Built as text, so leading zeros stay: digits(3) may give "007".
    QString digits(int count)
    {
        QString text;
        for (int i = 0; i < count; ++i)
            text += QChar(u'0' + below(10));
        return text;
    }

private:
    quint64 m_state;
};

using Words = const char *;

// Masculine forms, each of which must take a plain "а" for a woman: "Иванов" gives "Иванова". The
// declared size has to match the words in this and the other lists, as missing ones would be null
// pointers that pick turns into empty text.
constexpr std::array<Words, 40> maleSurnames{
    "Иванов", "Петров", "Смирнов", "Кузнецов", "Попов", "Васильев", "Соколов", "Михайлов", "Новиков",
    "Фёдоров", "Морозов", "Волков", "Алексеев", "Лебедев", "Семёнов", "Егоров", "Павлов", "Козлов",
    "Степанов", "Николаев", "Орлов", "Андреев", "Макаров", "Никитин", "Захаров", "Зайцев", "Соловьёв",
    "Борисов", "Яковлев", "Григорьев", "Романов", "Воробьёв", "Сергеев", "Кузьмин", "Фролов",
    "Александров", "Дмитриев", "Королёв", "Гусев", "Киселёв"};
constexpr std::array<Words, 20> maleNames{
    "Александр", "Дмитрий", "Максим", "Сергей", "Андрей", "Алексей", "Артём", "Илья", "Кирилл", "Михаил",
    "Никита", "Матвей", "Роман", "Егор", "Арсений", "Иван", "Денис", "Евгений", "Даниил", "Тимофей"};
constexpr std::array<Words, 20> femaleNames{
    "Анастасия", "Мария", "Анна", "Виктория", "Екатерина", "Наталья", "Марина", "Полина", "София", "Дарья",
    "Алиса", "Ксения", "Александра", "Елена", "Ольга", "Татьяна", "Юлия", "Ирина", "Светлана", "Валерия"};
// Patronymic stems: stem + "ич" for a man, stem + "на" for a woman.
constexpr std::array<Words, 12> patronymicStems{
    "Александров", "Дмитриев", "Сергеев", "Андреев", "Алексеев", "Михайлов", "Иванов",
    "Евгеньев", "Викторов", "Николаев", "Владимиров", "Петров"};
constexpr std::array<Words, 10> groupPrefixes{"ПИ", "ЭК", "ТМ", "БУ", "ЮР", "СП", "ПО", "МТ", "ЭС", "АТ"};
constexpr std::array<Words, 12> places{
    "с. Сосновка", "п. Заречный", "с. Луговое", "г. Каменск", "с. Красный Яр", "п. Новый", "с. Покровка",
    "с. Ракиты", "с. Берёзовка", "п. Степной", "с. Михайловка", "г. Славгород"};
constexpr std::array<Words, 14> streets{
    "ул. Ленина", "ул. Мира", "ул. Садовая", "ул. Советская", "ул. Молодёжная", "ул. Школьная",
    "ул. Октябрьская", "ул. Гагарина", "ул. Пушкина", "ул. Лесная", "ул. Строителей", "пр. Комсомольский",
    "ул. Победы", "пер. Новый"};
constexpr std::array<Words, 6> withWhom{"с родителями", "в общежитии", "снимает квартиру", "у бабушки",
                                          "с сестрой", "с мужем"};
constexpr std::array<Words, 4> educations{"высшее", "среднее специальное", "среднее", "неполное высшее"};
constexpr std::array<Words, 10> workplaces{
    "МБОУ СОШ № 7", "ООО «Агроторг»", "Центральная районная больница", "ОАО «РЖД»", "ИП Сидоров",
    "администрация района", "не работает", "пенсионер", "ЗАО «Алтайвагон»", "детский сад «Солнышко»"};
constexpr std::array<Words, 10> mothersJobs{"учитель", "бухгалтер", "медсестра", "продавец", "инженер",
                                             "менеджер", "врач", "экономист", "воспитатель", "парикмахер"};
constexpr std::array<Words, 10> fathersJobs{"инженер", "водитель", "слесарь", "менеджер", "врач",
                                             "электрик", "мастер участка", "машинист", "учитель", "механик"};
// "нет" stands twice, so it comes up in two draws of six.
constexpr std::array<Words, 6> illnesses{"нет", "не имеет", "аллергия на цитрусовые", "миопия слабой степени",
                                          "хронический гастрит", "нет"};
constexpr std::array<Words, 6> publicWork{"староста группы", "член студсовета", "нет", "волонтёр",
                                           "редколлегия", "нет"};
constexpr std::array<Words, 7> sports{"волейбол", "футбол", "лёгкая атлетика", "нет", "баскетбол",
                                       "настольный теннис", "лыжи"};
constexpr std::array<Words, 5> creative{"нет", "вокальный ансамбль", "КВН", "театральная студия",
                                         "хореография"};

QString address(Random &r)
{
    return QStringLiteral("%1, д. %2, кв. %3").arg(r.pick(streets)).arg(1 + r.below(120)).arg(1 + r.below(90));
}

QString mobile(Random &r)
{
    // Eleven digits in all, for example 8-905-123-45-67.
    return QStringLiteral("8-9%1-%2-%3-%4").arg(r.digits(2), r.digits(3), r.digits(2), r.digits(2));
}

QString home(Random &r)
{
    // The null string, given in 30 cases of 100, is what createDemoDatabase stores as no value;
    // otherwise five digits, such as 2-34-56.
    return r.chance(30) ? QString() : QStringLiteral("%1-%2-%3").arg(r.digits(1), r.digits(2), r.digits(2));
}

QString money(int thousands)
{
    // Zero needs its own case, or it would read "0 000"; 45 gives "45 000".
    return thousands == 0 ? QStringLiteral("0") : QStringLiteral("%1 000").arg(thousands);
}

}  // namespace

// Every draw moves the generator on, so adding, removing or moving one changes the values drawn
// after it for the same index.
QStringList student(quint64 index)
{
    Random r(index);
    const bool male = r.chance(50);
    // The masculine surname is shared by the family: the father gets it as it is, the mother and a
    // female student with "а".
    const QString surname = r.pick(maleSurnames);
    const QString stem = r.pick(patronymicStems);
    const bool married = r.chance(12);
    const bool paid = r.chance(40);
    // From 40 to 69, in thousands.
    const int cost = 40 + r.below(30);
    // At most half the cost, so the amount paid, cost - debt, cannot fall below zero. With a cost
    // of 45 the debt is 1 to 22 and at least 23 is paid. It is zero for a student who does not
    // pay.
    const int debt = paid && r.chance(30) ? 1 + r.below(cost / 2) : 0;
    const QString fatherStem = r.pick(patronymicStems);
    const QString motherStem = r.pick(patronymicStems);

    QStringList v;
    // The order must be that of the table's fields after the key, because values are stored by
    // position alone. Days stop at 28 so that every month has them, and are padded: 7 March gives
    // "07.03". Null strings mean no value, as for the spouse of an unmarried student or the sums
    // of one who does not pay, while a paying student without debt gets "0".
    v << (male ? surname : surname + QStringLiteral("а"))
      << (male ? r.pick(maleNames) : r.pick(femaleNames))
      << stem + (male ? QStringLiteral("ич") : QStringLiteral("на"))
      << QStringLiteral("%1.%2.%3")
             .arg(1 + r.below(28), 2, 10, QChar(u'0'))
             .arg(1 + r.below(12), 2, 10, QChar(u'0'))
             .arg(2000 + r.below(9))
      << (married ? (male ? QStringLiteral("женат") : QStringLiteral("замужем"))
                  : (male ? QStringLiteral("холост") : QStringLiteral("не замужем")))
      << (married ? r.pick(maleSurnames) + (male ? QStringLiteral("а ") + r.pick(femaleNames)
                                                 : QStringLiteral(" ") + r.pick(maleNames))
                  : QString())
      << (married && r.chance(50) ? (r.chance(50) ? QStringLiteral("сын, 2 года") : QStringLiteral("дочь, 1 год"))
                                  : QStringLiteral("нет"))
      << r.pick(places)
      << r.pick(places) + QStringLiteral(", ") + address(r)
      << address(r)
      << (r.chance(50) ? QStringLiteral("СОШ № %1").arg(1 + r.below(30))
                       : QStringLiteral("Гимназия № %1").arg(1 + r.below(8)))
      << r.pick(withWhom)
      << (paid ? QStringLiteral("платное") : QStringLiteral("бюджетное"))
      << home(r)
      << mobile(r)
      << QStringLiteral("%1-%2").arg(r.pick(groupPrefixes)).arg(20 + r.below(6))
      << surname + QStringLiteral("а") << r.pick(femaleNames) << motherStem + QStringLiteral("на")
      << QString::number(1965 + r.below(20)) << r.pick(educations) << r.pick(workplaces) << r.pick(mothersJobs)
      << mobile(r) << home(r) << (r.chance(50) ? QString() : QStringLiteral("2-%1-%2").arg(r.digits(2), r.digits(2)))
      << surname << r.pick(maleNames) << fatherStem + QStringLiteral("ич")
      << QString::number(1962 + r.below(20)) << r.pick(educations) << r.pick(workplaces) << r.pick(fathersJobs)
      << mobile(r) << home(r) << (r.chance(50) ? QString() : QStringLiteral("2-%1-%2").arg(r.digits(2), r.digits(2)))
      << r.pick(illnesses) << r.pick(publicWork) << r.pick(sports) << r.pick(creative)
      << (paid ? money(cost) : QString()) << (paid ? money(debt) : QString())
      << (paid ? money(cost - debt) : QString());
    return v;
}

bool createDemoDatabase(const QString &path, int count)
{
    // May be run more than once, as filling a server does to check text sizes before sending: each
    // pass starts again from student 0. The count is captured by value, so the source does not
    // depend on this function's parameter.
    const StudentRows rows = [count](const WriteStudentRow &write) {
        // One row is reused, which works because each student overwrites every value, empty ones
        // included. Its key is never set, so the database gives the keys.
        StudentRow row;
        for (int n = 0; n < count; ++n) {
            const QStringList values = student(quint64(n));
            for (int i = 0; i < values.size(); ++i) {
                // A demo student without, say, a home phone has no value there.
                row.values[size_t(i)] = values[i].isNull() ? std::nullopt : std::optional(values[i]);
            }
            write(row);
        }
    };
    // Names the origin of the rows in the journal entry of the fill.
    const QString source = QStringLiteral("демонстрационных данных");
    // The table `anketa-db create` made on a server is filled, as a copy fills it.
    if (Schema::engineOf(path) == Schema::Engine::Server && hasStudentTable(path)) {
        // Reached only for a server. For a file hasStudentTable tells merely that the path exists,
        // so without the engine test a taken file name would be filled here and not refused by
        // createFilledDatabase.
        fillEmptyDatabase(path, rows, source);
        return false;
    }
    createFilledDatabase(path, rows, source);
    return true;
}

}  // namespace DemoStudents
