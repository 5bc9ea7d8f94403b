# shellcheck shell=bash
# The caller defines $record, $shutdown_line and $restart_line, as said below.
# shellcheck disable=SC2154
# Sourced by the end-to-end tests of the runner with its warning window, on
# Linux (tests/backend/runner_notice_e2e.sh) and under wine
# (tests/windows/runner_notice_on_wine.sh), after tests/kit.sh. The caller
# has a virtual display (DISPLAY) and a recorder in place of the power
# command, and defines:
#   start_runner      starts the runner in the current folder, in the background
#   runner_alive      whether that runner still runs
#   $record           the file the recorder adds a line of its arguments to
#   $shutdown_line    what the recorder sees for the task's 关机
#   $restart_line     and for a 重启
#   $in_wine_desktop  1 when the windows open inside wine's own desktop
#   hold_foreground   (if defined) puts another program's window in front,
#                     with the foreground, before the warning comes up
# run_case CASE then writes a task due 75 s after the runner starts into
# config.json in the current folder, starts the runner, and checks one case:
#   none      the notice appears 60 s before the moment, or at once when the
#             runner took longer than 15 s to start (never earlier than 61 s
#             before, and at most 30 s late, since a loaded machine starts a
#             window program slowly); unanswered, the command runs at the
#             moment (never before; late by no more than a loaded machine
#             takes to start a program) and the notice is gone
#   skip      Alt+S: nothing runs at the moment, and the runner lives on
#   now       Alt+N: the command runs at once, well before the moment
#   postpone  Alt+D: nothing runs at the moment, and drennet.status names
#             the moment 10 minutes on
# The case program_ended instead writes a condition task on a dummy program,
# which the caller starts before the runner and ends once the runner has seen
# it, with
#   start_dummy, end_dummy   and $dummy_name, the dummy's image name as the
#                            task names it
# The notice appears at the earliest 10 s after the end, and unanswered the
# command runs 60 s after the notice, never before; drennet.status keeps one
# line for the task: its state while it waits, then when it ran.
# The cases together_skip and together_now write two tasks, a 关机 due 75 s
# after the start and a 重启 due 2 s later: the second's warning joins the
# first's window (the window grows by its row, and no second window comes);
# a click on the window's body, then Alt+S, runs neither by their moments;
# a click and Alt+N runs both at once.

# The cases, each run by itself.
# shellcheck disable=SC2034 # read by the scripts that source this
notice_cases=(none skip now postpone program_ended together_skip together_now)

notice_title='Morvane 提醒'

notice_window() { shown_window "$notice_title"; }

now() { date +%s.%N; }

# Whether $1 <= $2, for decimal seconds.
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

# When the recorder was run: its file's time, in decimal seconds.
recorded_at() { date -r "$record" +%s.%N; }

# Waits until the epoch second $1 (decimal) has passed.
wait_until() {
    while ! at_most "$1" "$(now)"; do sleep 0.1; done
}

# Waits up to $2 s for a line of drennet.status that matches $1 (grep -E).
wait_for_status() {
    wait_for "$2" grep -sqE "$1" drennet.status || fail "drennet.status has no line like: $1"
}

# Sends the keys $1 to the notice every half second or so, up to 80 times,
# until it is gone; with $2..., that command comes first each time (a click
# on the window's body).
press_until_notice_gone() {
    for _ in $(seq 80); do
        if [ $# -gt 1 ]; then
            "${@:2}"
            sleep 0.2
        fi
        xdotool key "$1"
        sleep 0.5
        [ -z "$(notice_window)" ] && return 0
    done
    return 1
}

# Sends Alt+N to the notice every half second while it is up, until the
# recorder has $1 lines; fails with $3 if that is not so by the epoch
# second $2 (decimal). With $4..., that command comes first each time (a
# click on the window's body). answered_at is when the last Alt+N was sent.
answer_now_until_run() {
    local tries=0
    while [ "$(recorded_lines)" -lt "$1" ]; do
        at_most "$(now)" "$2" || fail "$3"
        if [ $((tries % 10)) -eq 0 ] && [ -n "$(notice_window)" ]; then
            "${@:4}"
            answered_at=$(now)
            xdotool key alt+n
        fi
        tries=$((tries + 1))
        sleep 0.05
    done
}

run_program_case() {
    local ended_at looked_at shown_at ran_at window line="^task 0: waiting: program $dummy_name"
    rm -f "$record"
    start_dummy
    task_file "$(program_ended_task "$dummy_name")" >config.json
    start_runner
    wait_for_status "$line running\$" 120
    echo "($case) the runner sees $dummy_name running"
    end_dummy
    ended_at=$(now)
    wait_for_status "$line ended, [0-9]+ s to go\$" 30
    # The window appeared after the last look that did not find it began
    # ($looked_at) and before the one that found it ended ($shown_at): on a
    # loaded machine one look takes a while.
    local look
    window=
    looked_at=$ended_at
    while [ -z "$window" ]; do
        at_most "$(now)" "$(awk -v a="$ended_at" 'BEGIN { printf "%.6f", a + 90 }')" ||
            fail "no notice by 90 s after the program ended"
        [ -e "$record" ] && fail "the command ran before any notice: $(cat "$record")"
        look=$(now)
        window=$(notice_window)
        [ -n "$window" ] || { looked_at=$look; sleep 0.1; }
    done
    shown_at=$(now)
    at_most "$(awk -v a="$ended_at" 'BEGIN { printf "%.6f", a + 10 }')" "$shown_at" ||
        fail "the notice appeared at $shown_at, less than 10 s after the end at $ended_at"
    echo "($case) the notice appeared $(awk -v a="$shown_at" -v b="$ended_at" 'BEGIN { printf "%.2f", a - b }') s after the program ended"
    while [ ! -s "$record" ]; do
        at_most "$(now)" "$(awk -v a="$shown_at" 'BEGIN { printf "%.6f", a + 75 }')" ||
            fail "nothing ran by 75 s after the notice"
        sleep 0.05
    done
    ran_at=$(recorded_at)
    at_most "$(awk -v a="$looked_at" 'BEGIN { printf "%.6f", a + 58 }')" "$ran_at" ||
        fail "the command ran at $ran_at, before the notice's minute from $looked_at–$shown_at"
    at_most "$(awk -v a="$ended_at" 'BEGIN { printf "%.6f", a + 70 }')" "$ran_at" ||
        fail "the command ran at $ran_at, less than 70 s after the end at $ended_at"
    [ "$(tr -d '\r' <"$record")" = "$shutdown_line" ] ||
        fail "the recorder saw: $(cat "$record")"
    echo "($case) the command ran $(awk -v a="$ran_at" -v b="$ended_at" 'BEGIN { printf "%.2f", a - b }') s after the program ended"
    # The recorder returns at once, so the line that says the task ran
    # follows in a moment, in the place of its waiting line.
    wait_for_status "^task 0: ran at [0-9-]+ [0-9:]+\$" 30
    [ "$(grep -c '^task 0: ' drennet.status)" = 1 ] ||
        fail "drennet.status holds more than one line for the task"
    echo "PASS ($case)"
}

# How many notice windows are up.
notice_windows() {
    xdotool search --onlyvisible --name "^$notice_title\$" 2>/dev/null | grep -c . || true
}

# How many lines the recorder has written.
recorded_lines() {
    if [ -f "$record" ]; then grep -c . "$record" || true; else echo 0; fi
}

run_together_case() {
    local started due window size grown_by answered_at ran_at
    rm -f "$record"
    started=$(date +%s)
    due=$((started + 75))
    task_file "$(date_task "$(local_moment "$due")")" \
        "$(date_task "$(local_moment $((due + 2)))" 重启)" >config.json
    start_runner
    # The user works in another window as the warning comes up.
    if [ "$(type -t hold_foreground)" = function ]; then hold_foreground; fi
    wait_for_status "^task 1: next " 120
    window=
    while [ -z "$window" ]; do
        at_most "$(now)" "$((due - 60 + 45))" || fail "no notice by 45 s after it was due"
        window=$(notice_window)
        [ -n "$window" ] || sleep 0.1
    done
    if [ "${in_wine_desktop-}" = 1 ]; then
        wine_desktop_shown || fail "the notice is not inside wine's desktop"
        echo "($case) inside wine's desktop"
    fi
    size=$(xdotool getwindowgeometry "$window" | grep Geometry)
    echo "($case) the notice appeared $((due - $(date +%s))) s before the first moment: $size"
    # The second task's warning is due 2 s after the first's: its row makes
    # the window taller, and no other window comes.
    grown_by=$((due - 60 + 2 + 30))
    while [ "$(xdotool getwindowgeometry "$window" | grep Geometry)" = "$size" ]; do
        at_most "$(now)" "$grown_by" || fail "the notice did not grow by the second task's row"
        [ "$(notice_windows)" -le 1 ] || fail "a second notice window came up"
        sleep 0.1
    done
    echo "($case) the second task joined: $(xdotool getwindowgeometry "$window" | grep Geometry)"
    for _ in $(seq 30); do
        [ "$(notice_windows)" -le 1 ] || fail "a second notice window came up"
        sleep 0.1
    done
    # A click on the window's body (the middle of its left edge, among its
    # texts, away from the buttons at the bottom right), then the key alone:
    # the test gives the window no focus of its own.
    local height
    height=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p')
    # shellcheck disable=SC2317 # called through press_until_notice_gone
    click_body() { xdotool mousemove --window "$window" 12 $((height / 2)) click 1; }
    case $case in
    together_skip)
        press_until_notice_gone alt+s click_body || fail "the notice stayed up 56 s after a click and Alt+S"
        wait_until "$((due + 5))"
        [ ! -e "$record" ] || fail "a command ran after Alt+S: $(cat "$record")"
        [ "$(notice_windows)" = 0 ] || fail "a notice came up again after Alt+S"
        runner_alive || fail "the runner ended after Alt+S"
        [ "$(grep -c 'answered 跳过本次' drennet.status)" = 2 ] ||
            fail "drennet.status does not hold 跳过本次 for both tasks"
        ;;
    together_now)
        answer_now_until_run 2 "$((due - 5))" "both had not run 5 s before the moment" click_body
        ran_at=$(recorded_at)
        at_most "$ran_at" "$(awk -v a="$answered_at" 'BEGIN { printf "%.6f", a + 10 }')" ||
            fail "the commands ran at $ran_at, more than 10 s after Alt+N at $answered_at"
        [ "$(tr -d '\r' <"$record" | sort)" = "$(printf '%s\n%s\n' "$shutdown_line" "$restart_line" | sort)" ] ||
            fail "the recorder saw: $(cat "$record")"
        wait_until "$((due + 5))"
        [ "$(recorded_lines)" = 2 ] || fail "a command ran again: $(cat "$record")"
        ;;
    esac
    echo "PASS ($case)"
}

run_case() {
    case=$1
    fail_case=$case
    fail_status_file=drennet.status
    if [ "$case" = program_ended ]; then
        run_program_case
        return
    fi
    if [ "${case#together_}" != "$case" ]; then
        run_together_case
        return
    fi
    local started due window shown_at answered_at ran_at
    rm -f "$record"
    started=$(date +%s)
    due=$((started + 75))
    task_file "$(date_task "$(local_moment "$due")")" >config.json
    start_runner
    # The notice is due 15 s after the start, or as soon as the runner has
    # read its tasks when that takes longer; looked for every 0.1 s.
    wait_for_status "^task 0: next " 120
    local ready_at notice_due
    ready_at=$(now)
    notice_due=$(awk -v a="$ready_at" -v b="$((due - 60))" 'BEGIN { printf "%.6f", (a + 0 > b + 0 ? a : b) }')
    window=
    while [ -z "$window" ]; do
        at_most "$(now)" "$(awk -v a="$notice_due" 'BEGIN { printf "%.6f", a + 30 }')" ||
            fail "no notice by 30 s after it was due at $notice_due (the runner ready at $ready_at)"
        [ -e "$record" ] && fail "the command ran before any notice: $(cat "$record")"
        window=$(notice_window)
        [ -n "$window" ] || sleep 0.1
    done
    shown_at=$(now)
    if ! at_most "$((due - 61))" "$shown_at" ||
        ! at_most "$shown_at" "$(awk -v a="$notice_due" 'BEGIN { printf "%.6f", a + 30 }')"; then
        fail "the notice appeared at $shown_at, not 60 s before $due (at most 30 s after $notice_due)"
    fi
    echo "($case) the notice appeared $(awk -v a="$shown_at" -v b="$due" 'BEGIN { printf "%.2f", b - a }') s before its moment"
    # The window is mapped before Qt takes input, and keys before that are
    # lost: an answer's keys are sent again until what they do shows.

    case $case in
    none)
        # How late a command starts is measured by bench/runner.sh; here it
        # is only never early, and not so late that it was not the moment.
        while [ ! -s "$record" ]; do
            at_most "$(now)" "$((due + 30))" || fail "nothing ran by 30 s after the moment"
            sleep 0.05
        done
        ran_at=$(recorded_at)
        if ! at_most "$due" "$ran_at" || ! at_most "$ran_at" "$((due + 10))"; then
            fail "the command ran at $ran_at, not within 10 s after $due"
        fi
        [ "$(tr -d '\r' <"$record")" = "$shutdown_line" ] ||
            fail "the recorder saw: $(cat "$record")"
        wait_for 30 window_gone "$notice_title" || fail "the notice is still up 30 s after the action"
        ;;
    skip | postpone)
        local keys=alt+s
        [ "$case" = postpone ] && keys=alt+d
        xdotool windowfocus --sync "$window"
        press_until_notice_gone "$keys" || fail "the notice stayed up 40 s after $keys"
        wait_until "$((due + 3))"
        [ ! -e "$record" ] || fail "the command ran after $keys: $(cat "$record")"
        runner_alive || fail "the runner ended after $keys"
        if [ "$case" = postpone ]; then
            local later
            later=$(local_moment $((due + 600)))
            grep -q "$later" drennet.status ||
                fail "drennet.status does not name $later: $(cat drennet.status)"
        fi
        ;;
    now)
        # Focused once, then the key is sent again every half second while
        # the window is up: Qt takes keys only once it has made the window
        # active, a moment after the focus comes, and every new focus starts
        # that moment again. The command must follow the key that worked,
        # the last one sent before it ran, and come well before its moment.
        xdotool windowfocus --sync "$window"
        answer_now_until_run 1 "$(awk -v a="$(now)" 'BEGIN { printf "%.6f", a + 40 }')" \
            "nothing ran within 40 s of the first Alt+N"
        ran_at=$(recorded_at)
        at_most "$ran_at" "$(awk -v a="$answered_at" 'BEGIN { printf "%.6f", a + 10 }')" ||
            fail "the command ran at $ran_at, more than 10 s after Alt+N at $answered_at"
        at_most "$ran_at" "$((due - 5))" ||
            fail "the command ran at $ran_at, at its moment $due rather than on Alt+N"
        [ "$(tr -d '\r' <"$record")" = "$shutdown_line" ] ||
            fail "the recorder saw: $(cat "$record")"
        ;;
    *) fail "no such case" ;;
    esac
    echo "PASS ($case)"
}
