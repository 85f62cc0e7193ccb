#!/usr/bin/env bash
# Builds the program and its tool (not the tests and benchmarks), makes a demo database in run/ when
# there is none, and starts the program there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh anketa anketa-db
mkdir -p run
cd run
if [ ! -e "БД Анкета.mdb" ]; then
  ../build/anketa-db demo "БД Анкета.mdb" 200
fi
exec ../build/anketa
