"""Fire times of cron expressions by python3-croniter, the reference of the cron
translation's differential test. Each input line: EXPRESSION <tab> YYYY-MM-DD HH:MM
<tab> COUNT; each output line: that many fire times, "YYYY-MM-DD HH:MM", separated
by spaces (local wall-clock times, as a crontab's), fewer when croniter finds no
more (an expression such as "0 0 30 2 *" names no moment at all)."""
import sys
from datetime import datetime

from croniter import croniter, CroniterBadDateError

for line in sys.stdin:
    expression, start, count = line.rstrip("\n").split("\t")
    it = croniter(expression, datetime.strptime(start, "%Y-%m-%d %H:%M"))
    times = []
    try:
        while len(times) < int(count):
            times.append(it.get_next(datetime).strftime("%Y-%m-%d %H:%M"))
    except CroniterBadDateError:
        pass
    print(" ".join(times))
