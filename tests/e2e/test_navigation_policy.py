"""Where the program sends the addresses its pages lead to, the way a user meets it: clicked
links of every kind, a frame of another site, a page that jumps to another site by script, a
download, and the addresses a page asks to have opened in the default browser.

The links fixture (/help/links on the demo service) reports every click it receives and where
its controls are; real clicks are aimed at them with xdotool. "Another secure site" is
https://127.0.0.1: another origin than https://localhost, served by the same demo service with
a certificate the test authority signed for that address too."""

import pathlib
import urllib.parse

import harness

LINKS = "/help/links"
SIGN_IN = {"invoke": "mac_auth_state", "args": {"signedIn": True}}
MAIN_TITLE = "Pellora"

# Clicked links that leave the window's page where it is and go to a default handler:
# (control on the fixture, handler, the address it is given).
EXTERNAL_CLICKS = [
    ("service-page", "browser", "https://localhost/blog/launch"),
    ("other-site", "browser", "https://127.0.0.1/pricing"),
    ("plain-http", "browser", "http://localhost/pricing"),
    ("mail", "mail", "mailto:support@tarvik.example?subject=Hello"),
]

CREDENTIALS = "the URL may not contain a user name, password or port"
HOST = "this host cannot be opened from the app"
ONLY_HTTPS = "only https URLs can be opened"
NOT_A_URL = "not a valid URL"

# What a page may ask to have opened: (text the page sends, the address the browser is given).
ACCEPTED_EXTERNAL = [
    ("https://checkout.payments.example/session/42?plan=pro#pay",
     "https://checkout.payments.example/session/42?plan=pro#pay"),
    (" \n https://billing.payments.example/invoices\t", "https://billing.payments.example/invoices"),
    ("\u00a0https://buy.payments.example/cart\u2003", "https://buy.payments.example/cart"),
    ("HTTPS://APPS.APPSTORE.EXAMPLE/app/pellora", "https://apps.appstore.example/app/pellora"),
    ("https://checkout.payments.example:443/a/../b", "https://checkout.payments.example/b"),
    ("https://localhost/downloads/Pellora-for-Mac.dmg", "https://localhost/downloads/Pellora-for-Mac.dmg"),
]
# (text the page sends, the error its call gets).
REFUSED_EXTERNAL = [
    ("http://checkout.payments.example/x", ONLY_HTTPS),
    ("mailto:billing@payments.example", ONLY_HTTPS),
    ("tel:+15550100", ONLY_HTTPS),
    ("https://user@checkout.payments.example/x", CREDENTIALS),
    ("https://user:secret@billing.payments.example/x", CREDENTIALS),
    ("https://buy.payments.example:8443/x", CREDENTIALS),
    ("https://evil.example/x", HOST),
    ("https://checkout.payments.example.evil.example/x", HOST),
    ("https://localhost/pricing", HOST),
    ("https://localhost/downloads/Pellora-for-Mac.dmg?channel=beta", HOST),
    ("https://localhost/downloads/Pellora-for-Mac.dmg/", HOST),
    ("https://localhost/downloads/pellora-for-mac.dmg", HOST),
    ("", NOT_A_URL),
    ("checkout.payments.example/x", NOT_A_URL),
    ("/pricing", NOT_A_URL),
]
ARGUMENT_ERROR = "invalid args `url` for command `mac_open_external`"


def is_page_load(report, path=None, top=True):
    return (report["kind"] == "page-load" and report["data"]["top"] is top
            and (path is None or report["path"] == path))


class NavigationCase(harness.E2ETestCase):
    def open_in_main(self, address):
        """Starts the program; its first service page signs in (so "main" comes forward) and
        goes on to address (path and query on the service). Returns that page's load report."""
        self.service.arrange({"/": [SIGN_IN, {"navigate": address}]})
        self.program = self.start_program()
        return self.wait_for_report(lambda r: is_page_load(r, address),
                                    description=f"{address} to load in the main window")

    def top_level_loads(self, since):
        return [r["data"]["href"] for r in self.service.reports(since) if is_page_load(r)]

    def opened(self, handler=None):
        return [(o["handler"], o["uri"]) for o in self.xdg.opened()
                if handler is None or o["handler"] == handler]

    # ---- real clicks on the links fixture ----

    def aim_at_fixture(self):
        """Screen positions of the fixture's controls. A click on an empty spot of the page
        tells where the page's viewport lies on the screen."""
        layout = self.wait_for_report(lambda r: r["kind"] == "layout" and r["path"] == LINKS,
                                      description="the fixture's layout")["data"]
        window = self.wait_for_window(MAIN_TITLE)
        x, y, width, height = self.display.window_geometry(window)
        spot = (x + width // 2, y + height // 2)
        probe = self.click_at(spot, None)
        dx, dy = spot[0] - probe["x"], spot[1] - probe["y"]
        self.positions = {name: (round(cx + dx), round(cy + dy))
                          for name, (cx, cy) in layout["centres"].items()}

    def click_at(self, spot, control):
        since = self.service.last_seq()
        self.display.click(*spot)
        return self.wait_for_report(
            lambda r: r["kind"] == "click" and r["path"] == LINKS and r["data"]["target"] == control,
            since=since, description=f"the fixture to receive the click on {control or 'its page'}")["data"]

    def click(self, control):
        """A real click on a control of the fixture; returns once the fixture page itself has
        received it (so the window still shows the fixture)."""
        return self.click_at(self.positions[control], control)


class ClickedLinks(NavigationCase):
    def test_each_kind_of_link_goes_where_it_belongs(self):
        loaded = self.open_in_main(LINKS)
        self.aim_at_fixture()
        self.screenshot("fixture", shows={MAIN_TITLE: harness.PAGE_BACKGROUND})

        # A phone link opens nothing; whatever a wrong handling would have opened would be
        # handed over before the clicks below reach their handlers.
        self.click("phone")
        for control, handler, address in EXTERNAL_CLICKS:
            with self.subTest(control):
                self.assertTrue(self.click(control)["trusted"])
                self.wait_for_opened(lambda o, h=handler, a=address: o == {"handler": h, "uri": a},
                                     description=f"{address} to reach the {handler} handler")
        self.screenshot("after-external-clicks", shows={MAIN_TITLE: harness.PAGE_BACKGROUND})

        since = self.service.last_seq()
        self.click("in-app")
        page = self.wait_for_report(lambda r: is_page_load(r, "/pricing"), since=since,
                                    description="the pricing page to load in the window")
        self.assertEqual(page["data"]["href"], "https://localhost/pricing")
        self.screenshot("in-app-page", shows={MAIN_TITLE: harness.PAGE_BACKGROUND})

        # The fixture was the only page the window showed until the in-app click; each address
        # went to its handler exactly once, and nothing went to the phone handler.
        self.assertEqual(self.top_level_loads(loaded["seq"]), ["https://localhost/pricing"])
        self.assertEqual(sorted(self.opened()), sorted((h, a) for _, h, a in EXTERNAL_CLICKS))

    def test_a_new_window_of_the_app_opens_in_the_same_window_and_a_phone_link_is_handed_over(self):
        loaded = self.open_in_main(LINKS)
        self.aim_at_fixture()
        self.click("open-phone")
        self.wait_for_opened(lambda o: o == {"handler": "phone", "uri": "tel:+15550199"},
                             description="the phone link to reach the phone handler")
        since = self.service.last_seq()
        self.click("open-in-app")
        page = self.wait_for_report(lambda r: is_page_load(r, "/dashboard"), since=since,
                                    description="the dashboard to load in the window")
        self.screenshot("dashboard", shows={MAIN_TITLE: harness.PAGE_BACKGROUND})
        self.assertEqual(page["data"]["href"], "https://localhost/dashboard")
        self.assertEqual(len(self.display.find_windows(MAIN_TITLE)), 1)
        self.assertEqual(self.top_level_loads(loaded["seq"]), ["https://localhost/dashboard"])
        self.assertEqual(self.opened(), [("phone", "tel:+15550199")])


class ForeignPages(NavigationCase):
    def test_a_foreign_page_in_a_frame_loads_inside_the_page(self):
        framed = "https://127.0.0.1/pricing?framed"
        embed = "/help/frame?src=" + urllib.parse.quote(framed, safe="")
        loaded = self.open_in_main(embed)
        frame = self.wait_for_report(lambda r: is_page_load(r, top=False) and r["data"]["href"] == framed,
                                     description="the framed page to load")
        self.screenshot("framed", shows={MAIN_TITLE: harness.PAGE_BACKGROUND})
        self.assertEqual(frame["path"], "/pricing?framed")
        # The page around it stayed: every top-level load is the embedding page, and the
        # framed address was not handed to the browser.
        tops = self.top_level_loads(loaded["seq"] - 1)
        self.assertEqual({urllib.parse.urlsplit(h).path for h in tops}, {"/help/frame"})
        self.assertEqual(self.opened(), [])

    def test_a_jump_by_script_to_another_site_opens_it_in_the_browser_once(self):
        jump = "https://127.0.0.1/pricing?jump"
        loaded = self.open_in_main(LINKS)
        self.aim_at_fixture()
        self.click("jump")
        self.wait_for_opened(lambda o: o == {"handler": "browser", "uri": jump},
                             description="the jump's address to reach the browser")
        # Another address handed over after it, by a click that the fixture itself receives:
        # the window still shows the fixture, and the jump was not handed over a second time.
        self.click("mail")
        self.wait_for_opened(lambda o: o["handler"] == "mail", description="the mail link to open")
        self.screenshot("after-jump", shows={MAIN_TITLE: harness.PAGE_BACKGROUND})
        self.assertEqual(self.opened("browser"), [("browser", jump)])
        self.assertEqual(self.top_level_loads(loaded["seq"]), [])


class UnansweredJumps(NavigationCase):
    """A top-level jump by script to a secure address of another site whose load fails before
    any response comes: the address goes to the default browser once, as a refusal at the
    response would have sent it, and the window keeps showing the page that jumped."""

    JUMPS = [
        ("jump-refused", "nothing listens on the port", "https://127.0.0.1:9444/closed"),
        ("jump-unresolved", "the host name does not resolve", "https://nowhere.invalid/offer"),
    ]

    def test_each_unanswered_jump_is_handed_over_once_and_the_page_stays(self):
        loaded = self.open_in_main(LINKS)
        self.aim_at_fixture()
        for control, case, address in self.JUMPS:
            with self.subTest(case):
                self.click(control)
                self.wait_for_opened(lambda o, a=address: o == {"handler": "browser", "uri": a},
                                     description=f"{address} to reach the browser")
        # A click that the fixture itself receives after the jumps, handed over in turn: the
        # window still shows the fixture, which never loaded again.
        self.click("mail")
        self.wait_for_opened(lambda o: o["handler"] == "mail", description="the mail link to open")
        self.screenshot("after-unanswered-jumps")
        self.assertEqual(self.opened("browser"), [("browser", a) for _, _, a in self.JUMPS])
        self.assertEqual(self.top_level_loads(loaded["seq"]), [])

    def test_a_page_that_jumps_as_it_loads_is_not_loaded_again(self):
        # The home page signs in and jumps to an address that refuses connections each time it
        # loads; a window that went back to it would jump, and hand the address over, again.
        address = self.JUMPS[0][2]
        self.service.arrange({"/": [SIGN_IN, {"navigate": address}]})
        self.program = self.start_program()
        main = self.wait_for_window(MAIN_TITLE)
        self.wait_for_opened(lambda o: o == {"handler": "browser", "uri": address},
                             description=f"{address} to reach the browser")
        # A page command that the page in the window reports: it is the home page, still in
        # its first load.
        self.press_keys("ctrl+1", window=main)
        command = self.wait_for_report(
            lambda r: r["kind"] == "page-command" and r["data"]["id"] == "go-dashboard",
            description="the page in the window to receive the command")
        self.screenshot("after-jump-on-load")
        self.assertEqual(command["path"], "/")
        self.assertEqual(len([r for r in self.service.reports(0) if is_page_load(r, "/")]), 1)
        self.assertEqual(self.opened(), [("browser", address)])


class Downloads(NavigationCase):
    def test_a_downloaded_file_is_saved_and_its_folder_shown(self):
        content = b"month,links,clicks\n2026-11,42,1337\n"
        self.service.add_download("monthly-report.txt", content)
        # element.click() on the link: a synthetic click, which the link-click script sees too.
        self.open_in_main(LINKS + "?click=download")
        shown = self.wait_for_opened(lambda o: o["handler"] == "files",
                                     description="the saved file's folder to be shown")
        saved = pathlib.Path(shown["uri"]) / "monthly-report.txt"
        self.assertTrue(saved.is_file(), f"{saved} was not saved ({self.opened()})")
        self.assertEqual(saved.read_bytes(), content)
        self.assertTrue(saved.resolve().is_relative_to(self.work.resolve()), saved)
        self.assertEqual(self.opened(), [("files", shown["uri"])])


class OpenExternal(NavigationCase):
    def test_a_page_may_open_only_the_listed_addresses(self):
        cases = [(text, {"ok": True, "value": None}) for text, _ in ACCEPTED_EXTERNAL]
        cases += [(text, {"ok": False, "error": error}) for text, error in REFUSED_EXTERNAL]
        steps = [{"invoke": "mac_open_external", "args": {"url": text}} for text, _ in cases]
        malformed = [{}, {"url": 42}, {"url": None}]
        steps += [{"invoke": "mac_open_external", "args": args} for args in malformed]
        # The last call is an accepted one: once its address has arrived, every earlier call
        # has had its chance to open something.
        last = ACCEPTED_EXTERNAL[0]
        steps.append({"invoke": "mac_open_external", "args": {"url": last[0]}})
        self.service.arrange({"/": steps})
        self.start_program()
        self.wait_for_report(lambda r: r["kind"] == "steps-done" and r["path"] == "/", timeout=40,
                             description="the page's calls to finish")
        calls = [r["data"] for r in self.service.reports() if r["kind"] == "invoke"]
        self.assertEqual(len(calls), len(steps))

        for (text, expected), call in zip(cases, calls):
            with self.subTest(text):
                self.assertEqual(call["args"], {"url": text})
                outcome = {k: call[k] for k in ("ok", "value", "error") if k in call}
                self.assertEqual(outcome, expected)
        for args, call in zip(malformed, calls[len(cases):]):
            with self.subTest(args):
                self.assertFalse(call["ok"], call)
                self.assertTrue(call["error"].startswith(ARGUMENT_ERROR), call["error"])

        wanted = sorted([("browser", address) for _, address in ACCEPTED_EXTERNAL]
                        + [("browser", last[1])])
        harness.wait_until(lambda: len(self.opened()) >= len(wanted), 20,
                           "every accepted address to reach the browser")
        # Exactly the accepted addresses, each in the parser's normal form; nothing refused.
        self.assertEqual(sorted(self.opened()), wanted)


if __name__ == "__main__":
    harness.main()
