#!/usr/bin/python3
"""The peer beside the runner in bench/table.sh: the runner's behaviour for
关机 and 重启 tasks written on APScheduler, a popular general scheduling
library (Debian's python3-apscheduler). It reads config.json in its working
folder, schedules each enabled task's date or calendar pattern, and at each
moment appends the runner's log line to `logs`, starts PROGRAM as the runner
starts `shutdown`, and puts the line on the disk. No warning. It prints
"scheduled N tasks" once they are.

Usage: peer_scheduler.py PROGRAM   (the recording stand-in, never the system's)
"""
import datetime
import json
import os
import subprocess
import sys

from apscheduler.schedulers.blocking import BlockingScheduler
from apscheduler.triggers.cron import CronTrigger
from apscheduler.triggers.date import DateTrigger

COMMANDS = {"关机": ("act_1", ["-P", "now"]), "重启": ("act_2", ["-r", "now"])}
CRON_FIELDS = {"year", "month", "day", "week", "day_of_week", "hour", "minute", "second"}


def act(program, log_name, arguments, parameters):
    line = "{:%Y-%m-%d %H:%M:%S.%f}-{}-()-{}\n".format(
        datetime.datetime.now(), log_name, json.dumps(parameters, ensure_ascii=False))
    with open("logs", "a", encoding="utf-8") as log:
        log.write(line)
        log.flush()
        child = subprocess.Popen([program, *arguments])
        os.fsync(log.fileno())
    child.wait()


def trigger_of(fac):
    _, fields = fac
    if fields["trigger"] == "date":
        return DateTrigger(run_date=datetime.datetime.strptime(fields["run_date"],
                                                               "%Y-%m-%d %H:%M:%S"))
    return CronTrigger(**{k: v for k, v in fields.items() if k in CRON_FIELDS})


def main():
    program = sys.argv[1]
    with open("config.json", encoding="utf-8") as config:
        tasks = json.load(config)
    scheduler = BlockingScheduler()
    scheduled = 0
    for task in tasks:
        action, parameters = task["act"]
        if not task.get("is_enable") or action not in COMMANDS:
            continue
        log_name, arguments = COMMANDS[action]
        scheduler.add_job(act, trigger_of(task["fac"]),
                          args=(program, log_name, arguments, parameters),
                          misfire_grace_time=60)
        scheduled += 1
    print("scheduled", scheduled, "tasks", flush=True)
    scheduler.start()


if __name__ == "__main__":
    main()
