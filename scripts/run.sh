#!/usr/bin/env bash
# Builds the program, makes a demo database in run/ when there is none, and starts the program there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
mkdir -p run
cd run
if [ ! -e "БД Анкета.mdb" ]; then
  ../build/anketa-db demo "БД Анкета.mdb" 200
fi
if [ -x ../build/anketa ]; then
  exec ../build/anketa
fi
echo "The database is ready in run/; the program's windows are not built yet."
