"""Fire times of cron expressions by python3-croniter, the reference of the cron
translation's differential test. Each input line: EXPRESSION <tab> YYYY-MM-DD HH:MM
<tab> COUNT; each output line: that many fire times, "YYYY-MM-DD HH:MM", separated
by spaces (local wall-clock times, as a crontab's)."""
import sys
from datetime import datetime

from croniter import croniter

for line in sys.stdin:
    expression, start, count = line.rstrip("\n").split("\t")
    it = croniter(expression, datetime.strptime(start, "%Y-%m-%d %H:%M"))
    print(" ".join(it.get_next(datetime).strftime("%Y-%m-%d %H:%M") for _ in range(int(count))))
