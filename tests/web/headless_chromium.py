"""The page served as run-web serves it, and Debian's chromium on it, headless, through
chromium-driver: what the page's tests and its benchmark share."""
import os
import re
import shutil
import subprocess
import sys

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service


def serve(site, quiet=False):
    """python3's static server on a free port of 127.0.0.1: the process and its port."""
    server = subprocess.Popen([sys.executable, "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                               site, "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL if quiet else None,
                              text=True)
    return server, int(re.search(r"port (\d+)", server.stdout.readline()).group(1))


def open_chromium(profile):
    """Headless chromium with `profile` as its fresh profile, and none of its calls to the outside."""
    options = Options()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={profile}", "--window-size=1500,1300"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium will not start as root without it
    return webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                            options=options)
