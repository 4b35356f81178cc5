#!/usr/bin/env bash
# Brings the interface translations (resources/translations/*.ts) up to date
# with the texts of the main window and the console: new texts are added as
# unfinished for a translator, existing translations are kept. lrelease runs
# as part of the build.
set -euo pipefail
cd "$(dirname "$0")/.."
lupdate=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
"$lupdate" -locations none app/*.cpp app/*.h console -ts resources/translations/translation_*.ts
