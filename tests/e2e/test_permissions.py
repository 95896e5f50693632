"""Which page may call which command: calls from the service's pages in "main", "settings" and
"signin" that the permission tables admit or refuse, and pages of another origin, which can
call nothing. (The built-in start page calls no command; what it may call is checked against
the compiled tables by the unit tests of the application context.)"""

import harness
from pellora_case import FOREIGN_ORIGIN, MAIN, SETTINGS, SIGNIN, PelloraCase

# Refused from every service page in every window.
REFUSED = [
    "mac_update_window",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:window|inner_size",
    "plugin:window|close",
    "plugin:window|set_size",
    "plugin:webview|print",
    "plugin:app|version",
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:opener|open_url",
    "plugin:opener|open_path",
    "plugin:opener|reveal_item_in_dir",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|install",
    "plugin:updater|download_and_install",
    "plugin:window-state|filename",
    "plugin:window-state|restore_state",
    "plugin:window-state|save_window_state",
]


def refusal(key):
    return f"Command {key} not allowed by ACL"


def steps(*calls):
    return [{"invoke": name, "args": args} for name, args in calls]


class ServicePages(PelloraCase):
    def test_admitted_and_refused_calls_in_each_window(self):
        refused = [(name, {}) for name in REFUSED]
        # Each page makes its refused calls, then admitted ones that lead to the next window:
        # "main" signs in and opens the settings, which sends "main" to /links and signs out,
        # which opens the sign-in window.
        self.service.arrange({
            "/": steps(*refused, ("mac_open_in_main", {"path": "/analytics"}),
                       ("plugin:window|internal_toggle_maximize", {}),
                       ("mac_auth_state", {"signedIn": True}), ("mac_open_settings", {})),
            "/settings/profile": steps(*refused, ("mac_signin_layout", {}),
                                       ("mac_open_in_main", {"path": "/links"}),
                                       ("mac_auth_state", {"signedIn": False})),
            "/login": steps(*refused, ("mac_open_settings", {"section": "team"}),
                            ("plugin:window|internal_toggle_maximize", {}),
                            ("mac_auth_state", {"signedIn": False})),
        })
        program = self.start_program()
        self.wait_for_report(lambda r: r["kind"] == "steps-done" and r["path"] == "/login", 60,
                             0, "the sign-in page to finish its calls")
        self.wait_visible(SIGNIN)
        self.screenshot("sign-in-window-after-its-calls", shows={SIGNIN: harness.PAGE_BACKGROUND})

        invokes = [r for r in self.service.reports() if r["kind"] == "invoke"]
        by_page = {}
        for r in invokes:
            by_page.setdefault(r["path"], []).append(r["data"])
        for page in ("/", "/settings/profile", "/login"):
            outcomes = {d["name"]: d for d in by_page.get(page, [])}
            for name in REFUSED:
                with self.subTest(page=page, command=name):
                    self.assertIn(name, outcomes)
                    self.assertEqual((outcomes[name]["ok"], outcomes[name].get("error")),
                                     (False, refusal(name)))

        admitted = [
            ("/", "mac_open_in_main"), ("/", "mac_auth_state"), ("/", "mac_open_settings"),
            ("/settings/profile", "mac_open_in_main"), ("/settings/profile", "mac_auth_state"),
            ("/login", "mac_open_settings"), ("/login", "mac_auth_state"),
        ]
        for page, name in admitted:
            with self.subTest(page=page, command=name):
                outcome = next((d for d in by_page.get(page, []) if d["name"] == name), None)
                if outcome is None and (page, name) == ("/settings/profile", "mac_auth_state"):
                    # Signing out from the settings page destroys that page's window, often
                    # before the page can report the reply; the call's effect shows instead.
                    self.assertFalse(self.exists(SETTINGS))
                    continue
                self.assertIsNotNone(outcome, f"no report of {name} from {page}")
                self.assertEqual((outcome["ok"], outcome["value"]), (True, None), outcome)
        # Past the tables, refused or served by what the command itself decides.
        for page, name in [("/", "plugin:window|internal_toggle_maximize"),
                           ("/settings/profile", "mac_signin_layout"),
                           ("/login", "plugin:window|internal_toggle_maximize")]:
            with self.subTest(page=page, command=name):
                outcome = next(d for d in by_page[page] if d["name"] == name)
                self.assertNotEqual(outcome.get("error"), refusal(name), outcome)

        # The admitted calls had their effects: "main" went to /links for the settings page
        # (not to /analytics for its own page), and the settings window was opened and then
        # destroyed by the sign-out, which left only the sign-in window.
        loads = [r["path"] for r in self.service.reports()
                 if r["kind"] == "page-load" and r["data"]["top"]]
        self.assertIn("/links", loads)
        self.assertNotIn("/analytics", loads)
        self.assertNotIn("/settings/team", loads)
        self.assertFalse(self.exists(SETTINGS))
        self.assertFalse(self.visible(MAIN))
        self.assertTrue(program.running())


class OtherOrigins(PelloraCase):
    def test_a_frame_of_another_origin_cannot_call(self):
        foreign = self.start_foreign_service()
        foreign.arrange({"/links": steps(("mac_auth_state", {"signedIn": False}),
                                         ("plugin:window|inner_size", {}))})
        frame_src = FOREIGN_ORIGIN + "/links"
        self.service.arrange({"/": [{"navigate": "/developers/embed?src=" + frame_src}]})
        self.start_program()
        embed = self.wait_page_load("/developers/embed?src=" + frame_src)
        self.assertTrue(embed["data"]["bridge"])
        frame = foreign.wait_for_report(
            lambda r: r["kind"] == "page-load" and r["path"] == "/links", 30, 0,
            "the frame of the other origin to load")
        self.assertEqual(frame["data"]["href"], frame_src)
        self.assertFalse(frame["data"]["top"])
        self.assertFalse(frame["data"]["bridge"], "the frame has a page bridge")
        self.assertEqual(frame["data"]["parentBridge"], "SecurityError")
        foreign.wait_for_report(lambda r: r["kind"] == "steps-done", 30, 0, "the frame's calls")
        calls = [r["data"] for r in foreign.reports() if r["kind"] == "invoke"]
        no_bridge = "the page bridge window.pellora is not present"
        self.assertEqual([(c["name"], c["ok"], c["error"]) for c in calls],
                         [("mac_auth_state", False, no_bridge),
                          ("plugin:window|inner_size", False, no_bridge)])
        self.screenshot("frame-of-another-origin")
        # Nothing reached the program: no sign-in window for the signed-out report.
        self.assertFalse(self.exists(SIGNIN))

    def test_a_page_of_the_service_host_on_another_port_can_call_nothing(self):
        # The navigation policy keeps the service host's pages inside whatever their port,
        # but the permission tables admit only the service origin itself.
        foreign = self.start_foreign_service()
        target = FOREIGN_ORIGIN + "/links"
        calls = ["mac_auth_state", "mac_print", "plugin:window|start_dragging",
                 "plugin:window|inner_size"]
        foreign.arrange({"/links": steps(*[(name, {"signedIn": False}) for name in calls])})
        self.service.arrange({"/": [{"invoke": "mac_auth_state", "args": {"signedIn": True}},
                                    {"navigate": target}]})
        self.start_program()
        page = foreign.wait_for_report(lambda r: r["kind"] == "page-load", 30, 0,
                                       "the page of the other origin to load in main")
        self.assertEqual((page["data"]["href"], page["data"]["top"]), (target, True))
        foreign.wait_for_report(lambda r: r["kind"] == "steps-done", 30, 0, "its calls")
        outcomes = [(r["data"]["name"], r["data"]["ok"], r["data"].get("error"))
                    for r in foreign.reports() if r["kind"] == "invoke"]
        self.assertEqual(outcomes, [(name, False, refusal(name)) for name in calls])
        self.wait_visible(MAIN)
        self.screenshot("other-origin-in-main", shows={MAIN: harness.PAGE_BACKGROUND})
        self.assertFalse(self.exists(SIGNIN), "the signed-out report reached the program")

    def test_a_page_of_another_host_never_loads_in_main(self):
        foreign = self.start_foreign_service()
        target = "https://127.0.0.1:8443/links"
        foreign.arrange({"/links": steps(("mac_auth_state", {"signedIn": False}))})
        self.service.arrange({"/": [{"invoke": "mac_auth_state", "args": {"signedIn": True}},
                                    {"navigate": target}]})
        self.start_program()
        self.wait_for_report(lambda r: r["kind"] == "navigate" and r["path"] == "/")
        self.assertEqual(self.wait_for_opened(lambda o: o["uri"] == target)["handler"], "browser")
        self.wait_visible(MAIN)
        self.screenshot("main-stays-on-the-service", shows={MAIN: harness.PAGE_BACKGROUND})
        # The engine judges a page of another host when its answer comes, so the request may
        # have been made; the page itself never ran.
        self.assertEqual(foreign.reports(), [])
        self.assertFalse(self.exists(SIGNIN))


if __name__ == "__main__":
    harness.main()
