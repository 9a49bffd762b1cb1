#!/usr/bin/env bash
# Makes the README's picture of the page, docs/web.png: glyphstat.html as headless
# Chromium draws it once it has counted the shipped sample with -i. Builds the page
# (scripts/web.sh) and installs Chromium, its driver and Selenium where missing.
#   bash scripts/webshot.sh [WIDTH]    (default 1040 pixels; 360 shows a phone's screen)
set -euo pipefail
cd "$(dirname "$0")/.."
width="${1:-1040}"
bash scripts/deps.sh chromium chromium-driver python3-selenium
bash scripts/web.sh >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$PWD/build/web/glyphstat.html" "$PWD/sample/sample.txt" "$work" "$width" <<'PY'
import os, shutil, sys, time
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
page, sample, work, width = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
options = webdriver.ChromeOptions()
options.binary_location = shutil.which("chromium")
for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
             "--hide-scrollbars", "--user-data-dir=" + os.path.join(work, "profile")):
    options.add_argument(flag)
driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
try:
    driver.set_window_size(width, 1000)
    driver.get("file://" + page)
    driver.find_element(By.ID, "file").send_keys(sample)
    driver.find_element(By.ID, "ignore-case").click()
    driver.find_element(By.ID, "count").click()
    for _ in range(600):
        if driver.find_element(By.TAG_NAME, "body").get_attribute("data-state") == "done":
            break
        time.sleep(0.05)
    else:
        sys.exit("webshot.sh: the page did not count the sample")
    # The form, the command line and the start of the report.
    driver.set_window_size(width, 1500 if width > 600 else 2400)
    driver.execute_script("window.scrollTo(0, 0)")
    driver.save_screenshot(os.path.join(work, "web.png"))
finally:
    driver.quit()
PY
mkdir -p docs
mv "$work/web.png" docs/web.png
echo "wrote docs/web.png"
