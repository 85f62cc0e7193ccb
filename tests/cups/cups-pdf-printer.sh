#!/usr/bin/env bash
# A print server of the test's own with PDF printers, for printing through the system's print path.
#   cups-pdf-printer.sh start DIR QUEUE...  installs what is missing (as root), starts cupsd with its
#                                           configuration, spool and socket in DIR, adds the queues
#                                           (the first is the default); PDFs land in DIR/pdf.
#                                           A queue named NAME:letter is like many an office printer:
#                                           US Letter unless told otherwise, named sizes only, and a
#                                           half-inch edge it cannot print on.
#   cups-pdf-printer.sh stop DIR            stops that cupsd and removes what start added
# Exits 77 when it cannot run here, saying why on standard output.
set -uo pipefail

command=${1:-}
dir=${2:-}
[ -n "$command" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR [QUEUE...]" >&2; exit 2; }
shift 2
instance_file="$dir/instance"

stop() {
  if [ -f "$dir/cupsd.pid" ]; then
    pid=$(cat "$dir/cupsd.pid")
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$dir/cupsd.pid"
  fi
  # cups-pdf reads its settings from /etc/cups only; the file of this run goes with it.
  if [ -f "$instance_file" ]; then
    rm -f "/etc/cups/cups-pdf-$(cat "$instance_file").conf"
    rm -f "$instance_file"
  fi
}

if [ "$command" = stop ]; then
  stop
  exit 0
fi
[ "$command" = start ] || { echo "unknown command $command" >&2; exit 2; }
[ $# -gt 0 ] || { echo "no queue named" >&2; exit 2; }

if [ "$(id -u)" -ne 0 ]; then
  echo "needs root: the PDF backend of CUPS runs only under a root cupsd"
  exit 77
fi
if ! command -v cupsd >/dev/null || ! command -v lpadmin >/dev/null || ! command -v pdftocairo >/dev/null ||
   ! command -v ipptool >/dev/null || [ ! -x /usr/lib/cups/backend/cups-pdf ]; then
  if ! command -v apt-get >/dev/null; then
    echo "CUPS with its PDF printer is not installed, and there is no apt-get to install it"
    exit 77
  fi
  export DEBIAN_FRONTEND=noninteractive
  if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends \
           cups-daemon cups-client cups-ipp-utils printer-driver-cups-pdf poppler-utils; } >"$dir/apt.log" 2>&1; then
    echo "could not install cups-daemon, cups-client, cups-ipp-utils, printer-driver-cups-pdf and poppler-utils:"
    tail -5 "$dir/apt.log"
    exit 77
  fi
fi

# The daemon runs its filters as lp, which must reach the spool.
chmod 755 "$dir"
mkdir -p "$dir/spool/tmp" "$dir/cache" "$dir/state" "$dir/log" "$dir/ppd" "$dir/pdf"
chmod 1777 "$dir/spool/tmp"
instance="anketa-test-$$"
echo "$instance" >"$instance_file"
cat >"/etc/cups/cups-pdf-$instance.conf" <<CONF
Out $dir/pdf
AnonDirName $dir/pdf
Log $dir/log
CONF

cat >"$dir/cupsd.conf" <<CONF
Listen $dir/cups.sock
LogLevel warn
WebInterface No
Browsing Off
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >"$dir/cups-files.conf" <<CONF
ServerRoot $dir
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ServerBin /usr/lib/cups
DataDir /usr/share/cups
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
User lp
Group lp
SystemGroup root
FileDevice No
CONF

# Bounded in time, so that a test that dies cannot leave it running for long.
setsid timeout 900 cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" </dev/null >"$dir/log/cupsd.out" 2>&1 &
echo $! >"$dir/cupsd.pid"
export CUPS_SERVER="$dir/cups.sock"
for _ in $(seq 100); do
  lpstat -r >/dev/null 2>&1 && break
  sleep 0.1
done
if ! lpstat -r >/dev/null 2>&1; then
  echo "cupsd did not start:"
  cat "$dir/log/cupsd.out" "$dir/log/error_log" 2>/dev/null | tail -5
  stop
  exit 1
fi
# Through PostScript with Ghostscript the PDF loses the text's Unicode mapping; pdftocairo keeps it,
# so that the printout can be read back as text.
# A scheduler that answers lpstat may still drop its first connections on a busy machine
# ("Bad file descriptor"): each queue is tried again for a few seconds.
stock_ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
# The stock description without its custom size, Letter as its default, every printable area 36
# points in from each edge.
awk '
  /^\*CustomPageSize True/ { custom = 1; next }
  custom { if (/^\*End/) custom = 0; next }
  /^\*ParamCustomPageSize|^\*NonUIOrderDependency:.*CustomPageSize/ { next }
  /^\*VariablePaperSize:/ { print "*VariablePaperSize: False"; next }
  /^\*Default(PageSize|PageRegion|ImageableArea|PaperDimension):/ { sub(/A4/, "Letter"); print; next }
  /^\*ImageableArea / {
    match($0, /"[^"]*"/); split(substr($0, RSTART + 1, RLENGTH - 2), box, " ")
    printf "%s\"%d %d %d %d\"\n", substr($0, 1, RSTART - 1), box[1] + 36, box[2] + 36, box[3] - 36, box[4] - 36
    next
  }
  { print }' "$stock_ppd" >"$dir/letter.ppd"
queues=()
for argument in "$@"; do
  queue=${argument%%:*} ppd=$stock_ppd
  [ "$argument" = "$queue:letter" ] && ppd=$dir/letter.ppd
  queues+=("$queue")
  added=no
  for _ in $(seq 25); do
    if lpadmin -p "$queue" -v "cups-pdf:/$instance" -P "$ppd" \
         -o pdftops-renderer-default=pdftocairo -E 2>"$dir/log/lpadmin.err"; then
      added=yes
      break
    fi
    sleep 0.2
  done
  [ "$added" = yes ] || { echo "could not add the queue $queue:"; cat "$dir/log/lpadmin.err"; stop; exit 1; }
done
lpadmin -d "${queues[0]}" || { stop; exit 1; }
echo "cupsd on $CUPS_SERVER with ${queues[*]}"
