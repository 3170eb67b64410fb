"""The checks of run.sh: each step as a person takes it, and what the window or the
stored list shows after it. Exits 1 with the failed checks listed."""
import subprocess
import os
import sys
import time

import pyatspi

CTL = sys.argv[1]
failures = []


def check(what, ok, seen=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok else ": " + str(seen)), flush=True)
    if not ok:
        failures.append(what)


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def window():
    for _ in range(150):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "Orvalo":
                return app
        time.sleep(0.2)
    sys.exit("the window never appeared in the accessibility tree")


def find(root, test, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        found = pyatspi.findDescendant(root, lambda n: n is not None and test(n))
        if found is not None:
            return found
        time.sleep(0.2)
    return None


def named(root, name, role):
    node = find(root, lambda n: n.name == name and n.getRoleName() == role)
    if node is None:
        seen = [(n.getRoleName(), n.name) for n in pyatspi.findAllDescendants(root, lambda n: n is not None)]
        sys.exit("no %s %r among %s" % (role, name, seen[:60]))
    return node


def click(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    xdotool("mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2))
    time.sleep(0.1)
    xdotool("click", "1")
    time.sleep(0.4)


def keys(*names):
    xdotool("key", *names)
    time.sleep(0.3)


def type_text(text):
    xdotool("type", "--delay", "30", text)
    time.sleep(0.3)


def cell(app, text):
    return find(app, lambda n: n.getRoleName() == "table cell" and n.name == text)


def messages(app):
    return [n for n in pyatspi.findAllDescendants(app, lambda n: n.getRoleName() in ("alert", "dialog"))
            if n.name not in ("Setting event",)]


def labels(node):
    return [c.name for c in pyatspi.findAllDescendants(node, lambda x: x.getRoleName() == "label")]


def wait_message(app, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        shown = messages(app)
        if shown:
            return shown[0]
        time.sleep(0.2)
    return None


def answer(app, timeout=10):
    """The texts of the next message box, which Return then closes."""
    shown = wait_message(app, timeout)
    said = labels(shown) if shown else []
    keys("Return")
    return said


def ctl(*args):
    return subprocess.run([CTL, *args], capture_output=True, text=True).stdout


app = window()
frame = app.getChildAtIndex(0)

# Every column up to "Next run" is in view at the size the window opens with.
right = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
right = right.x + right.width
for title in ("Last result", "Next run"):
    header = named(app, title, "table column header").queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    check("the column %s is in view" % title, header.x + header.width <= right, (header.x, header.width, right))
check("Next run names a moment", find(app, lambda n: n.getRoleName() == "table cell" and n.name.startswith("20")) is not None)

# A start time typed with colons over the whole time is the time typed.
click(cell(app, "Three"))
click(named(app, "Edit & Info about Event", "push button"))
dialog = named(app, "Setting event", "dialog")
times = pyatspi.findAllDescendants(dialog, lambda n: n.getRoleName() == "spin button")
click(times[1])
keys("ctrl+a")
type_text("02:30:00")
click(named(dialog, "OK", "push button"))
time.sleep(0.5)
check("02:30:00 typed with colons is stored", "02:30:00" in ctl("show", "2"), ctl("show", "2"))

# A cron expression as the recurrence: the preview follows what is typed, a
# mistake included, and the options go with it.
click(cell(app, "Three"))
click(named(app, "Edit & Info about Event", "push button"))
dialog = named(app, "Setting event", "dialog")
click(named(dialog, "Cron expression", "radio button"))
# A one-shot event ends at its moment: the preview says so until the end is Never.
said = " ".join(labels(dialog))
check("the preview says why no moment comes", "No moment comes: its end, " in said, said)
click(named(dialog, "Never", "radio button"))
click(named(dialog, "Cron expression", "text"))
keys("ctrl+a")
type_text("0 0 */2 *")
said = " ".join(labels(dialog))
check("the preview names a mistake as it is typed", "five fields; this one has 4" in said, said)
type_text(" *")
said = " ".join(labels(dialog))
check("the preview shows the next fires", "Next: " in said and "00:00" in said, said)
click(named(dialog, "Run at boot", "check box"))
click(named(dialog, "Random delay in seconds", "text"))
keys("ctrl+a")
type_text("30")
click(named(dialog, "OK", "push button"))
time.sleep(0.5)
shown = ctl("show", "2")
check("the cron schedule and its options are stored",
      "cron 0 0 */2 * *" in shown and "at boot" in shown and "random delay of up to 30 s" in shown, shown)

# The run options: text for the command's standard input typed on two lines, and
# its result mail chosen from the keyboard.
click(cell(app, "Three"))
click(named(app, "Edit & Info about Event", "push button"))
dialog = named(app, "Setting event", "dialog")
click(named(dialog, "Run options...", "push button"))
options = named(app, "Run options", "dialog")
click(named(options, "Standard input", "text"))
type_text("yes")
keys("Return")
type_text("50% sure")
# A combo box is known by its current text: the second is "Result mail".
click(pyatspi.findAllDescendants(options, lambda n: n.getRoleName() == "combo box")[1])
keys("End")
keys("Return")
click(named(options, "Mail to", "text"))
type_text("ops@example.org")
click(named(options, "OK", "push button"))
click(named(dialog, "OK", "push button"))
time.sleep(0.5)
shown = ctl("show", "2")
check("the standard input and the result mail are stored",
      "RUN_INPUT:       yes\\n50% sure" in shown and "RUN_MAIL:        output" in shown
      and "RUN_MAILTO:      ops@example.org" in shown, shown)

# Test action says how the command ended, with its output.
click(cell(app, "One"))
click(named(app, "Test action", "push button"))
said = answer(app)
check("Test action shows the result and the output",
      any("Test of event 0: exit 7" in text and "one" in text for text in said), said)

# The filter keeps the rows that hold what is typed.
click(cell(app, "One"))
keys("ctrl+f")
type_text("monday")
time.sleep(0.5)
hidden = cell(app, "One").queryComponent().getExtents(pyatspi.DESKTOP_COORDS).height == 0
kept = cell(app, "Two").queryComponent().getExtents(pyatspi.DESKTOP_COORDS).height > 0
check("the filter hides the rows without the text and keeps the others", hidden and kept)
keys("ctrl+a", "BackSpace")

# The Delete key deletes the current row after a question; No keeps it.
click(cell(app, "Three"))
keys("Delete")
question = wait_message(app)
check("Delete asks first", question is not None and "Really delete event 2 (Three) ?" in labels(question),
      labels(question) if question else None)
click(named(question, "No", "push button"))
check("No keeps the event", "\tThree\t" in ctl("list"))
click(cell(app, "Three"))
keys("Delete")
click(named(wait_message(app), "Yes", "push button"))
time.sleep(0.5)
check("Yes deletes it", "\tThree\t" not in ctl("list") and "\tTwo\t" in ctl("list"), ctl("list"))

# In "Service" mode a new notify address waits for "Update service" as a list change
# does, and the update hands it over; an uninstall with nothing running is quick.
click(named(app, "Install service", "push button"))
said = answer(app, 30)
check("the service is installed", any("Service instaled and running." in text for text in said), said)
time.sleep(0.5)
check("the panel says the service runs the list", "The service runs this list" in labels(app), labels(app))
click(named(app, "Notify e-mail", "text"))
keys("ctrl+a")
type_text("night@example.org")
keys("Tab")
time.sleep(0.5)
check("the new address waits for the update", 'Your changes wait for "Update service"' in labels(app), labels(app))
click(named(app, "Update service", "push button"))
said = answer(app, 15)
check("the update says it succeeded", any("Service update succesfully." in text for text in said), said)
time.sleep(0.5)
check("nothing waits after the update", "The service runs this list" in labels(app), labels(app))
slog = open(os.path.join(os.environ["ORVALO_HOME"], "slog.txt")).read()
check("the service took the address", "Settings taken anew: MAIN email=night@example.org" in slog, slog[-300:])
started = time.time()
click(named(app, "Uninstall service", "push button"))
said = answer(app, 30)
took = time.time() - started
check("an uninstall with nothing running ends within seconds", bool(said) and took < 4, took)

keys("ctrl+q")
if failures:
    sys.exit("failed: " + ", ".join(failures))
