/*
 * Checks the database file and then copies it, all inside one background thread whose lifetime is
 * the object's. The destructor and the thread share only the abandonment flag, which both the
 * check and the copy are handed.
 */
#include "records/copies/DailySafetyCopy.h"

#include "records/engines/Connection.h"
#include "records/copies/SafetyCopies.h"
#include "records/files/PrivateFiles.h"

#include <cstdio>

std::unique_ptr<DailySafetyCopy> DailySafetyCopy::start(const Connection &connection, QDate today, Report tellUser)
{
    const QString file = connection.filePath();
    if (file.isEmpty())
        return nullptr;
    return std::unique_ptr<DailySafetyCopy>(new DailySafetyCopy(file, today, std::move(tellUser)));
}

// The path is captured by value because the thread outlives the constructor's arguments. The flag
// is declared before the thread, so it exists when the thread starts.
DailySafetyCopy::DailySafetyCopy(const QString &registerPath, QDate today, Report tellUser)
    : m_thread([this, registerPath, today, tellUser = std::move(tellUser)] {
          try {
              SafetyCopies copies(registerPath);
              if (const QString damage = copies.damage(&m_abandonment); !damage.isEmpty())
                  tellUser(damage);
              else
                  copies.makeDailyCopy(today, &m_abandonment);
          } catch (const std::exception &e) {
              // A failure after abandonment is expected, so it is not reported.
              if (m_abandonment.isSet())
                  return;
              std::fprintf(stderr, "%s; копия будет сделана при следующем запуске программы\n", e.what());
              if (const auto *refused = dynamic_cast<const RefusedFolder *>(&e))
                  tellUser(QStringLiteral("Резервные копии файла базы данных «%1» не делаются и не будут делаться, "
                                          "пока не исправлена их папка. %2")
                               .arg(registerPath, refused->message()));
          }
      })
{
}

// The flag is set before joining, or closing would wait for the whole check or copy. The join is
// required: destroying a joinable std::thread ends the program.
DailySafetyCopy::~DailySafetyCopy()
{
    m_abandonment.abandon();
    m_thread.join();
}
