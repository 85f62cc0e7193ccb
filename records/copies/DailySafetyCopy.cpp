/*
 * Runs check and copy as one job on a worker thread that lives as long as the object. The object
 * and its thread share the abandonment flag, which the constructor's initializer list can count on
 * because it is declared before the thread.
 */
#include "records/copies/DailySafetyCopy.h"

#include "records/engines/Connection.h"
#include "records/copies/SafetyCopies.h"

#include <cstdio>

std::unique_ptr<DailySafetyCopy> DailySafetyCopy::start(const Connection &connection, QDate today, DamageReport onDamage)
{
    const QString file = connection.filePath();
    if (file.isEmpty())
        return nullptr;
    return std::unique_ptr<DailySafetyCopy>(new DailySafetyCopy(file, today, std::move(onDamage)));
}

DailySafetyCopy::DailySafetyCopy(const QString &registerPath, QDate today, DamageReport onDamage)
    : m_thread([this, registerPath, today, onDamage = std::move(onDamage)] {
          try {
              SafetyCopies copies(registerPath);
              if (const QString damage = copies.damage(&m_abandonment); !damage.isEmpty())
                  onDamage(damage);
              else
                  copies.makeDailyCopy(today, &m_abandonment);
          } catch (const std::exception &e) {
              // An abandoned job also ends in an exception, which needs no message.
              if (!m_abandonment.isSet())
                  std::fprintf(stderr, "%s; копия будет сделана при следующем запуске программы\n", e.what());
          }
      })
{
}

DailySafetyCopy::~DailySafetyCopy()
{
    // Must precede the join, or destruction would wait out the whole job.
    m_abandonment.abandon();
    m_thread.join();
}
