"""The sign-in page switching its window between the onboarding and the welcome layout: the
size each call answers, the window's new inner size and its place on the screen; and the same
call from the main window, which is refused."""

import math

import harness
from pellora_case import SIGNIN, PelloraCase, is_invoke

# Xvfb has no panels: the work area is the whole screen.
SIGN_IN_GREEN = (0x4C, 0xFF, 0x3A)  # the demo's button colour
# The demo's card, which holds the form: on a small screen it fills most of the page.
CARD = "#111111"
ONLY_IN_SIGNIN = "mac_signin_layout is only available in the sign-in window"

# Per mode: the share of the work area the content may take, and its largest size.
LIMITS = {"onboarding": (0.92, (1120, 760)), "welcome": (1.0, (460, 640))}


def screen_size(screen):
    width, height = (int(v) for v in screen.split("x")[:2])
    return width, height


def content_size_for(mode, screen):
    factor, (largest_width, largest_height) = LIMITS[mode]
    width, height = screen_size(screen)
    return (min(math.floor(factor * width), largest_width),
            min(math.floor(factor * height), largest_height))


def round_half_away(value):
    return math.copysign(math.floor(abs(value) + 0.5), value)


def layout_call(mode):
    return {"invoke": "mac_signin_layout", "args": {"mode": mode}}


def layout_outcome(path, mode):
    return lambda r: (is_invoke("mac_signin_layout", path)(r)
                      and (r["data"]["args"] or {}).get("mode") == mode)


class SigninLayout(PelloraCase):
    demo_flow = True

    def test_onboarding_then_welcome_resizes_and_centres_the_sign_in_window(self):
        # The start page of the (hidden) main window asks too; the sign-in page asks for the
        # onboarding layout as soon as it loads.
        self.service.arrange({"/": [layout_call("onboarding")],
                              "/login": [layout_call("onboarding")]})
        program = self.start_program()

        from_main = self.wait_for_report(layout_outcome("/", "onboarding"), 30, 0,
                                         "the main window's layout call")
        self.assertEqual((from_main["data"]["ok"], from_main["data"].get("error")),
                         (False, ONLY_IN_SIGNIN))

        signin = self.wait_visible(SIGNIN)
        seq = self.check_layout(signin, "onboarding", since=0)

        # Back to the small window: the layout is undone and the window centred again.
        self.service.arrange({"/login": [layout_call("welcome")]})
        self.reload(signin)
        self.check_layout(signin, "welcome", since=seq)
        self.assertTrue(program.running())

    def reload(self, window):
        seq = self.service.last_seq()
        self.press_keys("ctrl+r", window=window)
        return self.wait_page_load("/login", since=seq)

    def check_layout(self, signin, mode, since):
        """Waits for the sign-in page's call for mode and checks its reply, then reloads the
        page (calling nothing) to read the window's new inner size from the page itself, and
        checks the window's size and place on the screen. Returns the report number after."""
        outcome = self.wait_for_report(layout_outcome("/login", mode), 30, since,
                                       f"the sign-in page's {mode} layout call")
        self.assertTrue(outcome["data"]["ok"], outcome["data"])
        width, height = content_size_for(mode, self.screen)
        self.assertEqual(outcome["data"]["value"], {"width": width, "height": height},
                         f"the {mode} reply on a {self.screen} screen")

        # The window settles at the new size; a reloaded page sees it as its viewport.
        self.service.arrange({})
        reloaded = self.reload(signin)
        self.assertEqual(reloaded["data"]["viewport"], [width, height],
                         f"the page's viewport after the {mode} layout")

        # The X window is the frame the program centres (content, menu bar and header bar)
        # inside an even border that GTK keeps around it for resizing; no window manager adds
        # anything on Xvfb.
        x, y, outer_width, outer_height = harness.wait_until(
            lambda: self.settled_geometry(signin), 20, f"the {mode} window to settle")
        border = (outer_width - width) / 2
        self.assertGreaterEqual(border, 0, (x, y, outer_width, outer_height))
        frame = (x + border, y + border, outer_width - 2 * border, outer_height - 2 * border)
        self.assertGreater(frame[3], height, "no decorations above the content")
        screen_width, screen_height = screen_size(self.screen)

        # Centred in the work area, halves rounded away from zero.
        self.assertEqual(frame[:2], (round_half_away((screen_width - frame[2]) / 2),
                                     round_half_away((screen_height - frame[3]) / 2)),
                         f"the {mode} frame {frame} is not centred")
        # The page is painted at the new size: its sign-in button shows where it reported it.
        left, top, box_width, box_height = reloaded["data"]["controls"]["sign-in"]
        expected = (frame[0] + left + box_width / 2,
                    frame[1] + frame[3] - height + top + box_height / 2)
        harness.wait_until(lambda: self.painted_at(signin, expected), 20,
                           f"the sign-in button painted at {expected} after the {mode} layout",
                           interval=0.2)
        self.screenshot(f"{mode}-layout", shows={SIGNIN: (harness.PAGE_BACKGROUND, CARD)})
        return self.service.last_seq()

    def painted_at(self, window, centre, tolerance=3):
        box = self.find_colour_block(window, SIGN_IN_GREEN)
        return box is not None and all(
            abs((low + high) / 2 - wanted) <= tolerance
            for low, high, wanted in ((box[0], box[2], centre[0]), (box[1], box[3], centre[1])))

    def settled_geometry(self, window):
        """The window's geometry once two readings agree."""
        first = self.geometry(window)
        return first if self.geometry(window) == first else None


class SigninLayoutOnAShortScreen(SigninLayout):
    screen = "1024x600x24"


class SigninLayoutOnASmallScreen(SigninLayout):
    screen = "800x500x24"


if __name__ == "__main__":
    harness.main()
