// The configuration's enumerations and packed flag sets, values in declared order.
#pragma once

#include "config/enum_table.h"

namespace halvane::config {

// Each list macro holds one option's values once, as pairs of a C++ identifier and the text for
// it, and hands every pair to whatever macro is passed as X. The define line below a list turns it
// into a type, so adding a value means editing the list alone. The two spellings differ where the
// text is a keyword or no valid identifier: false_ goes with "false", bits8 with "8-bit",
// linear_corrected with "linear-corrected". Hyphens are not universal, as "block_hollow" and
// "io_uring" keep their underscore. Values follow declared order, so an entry inserted in the
// middle shifts those after it.
#define HALVANE_ALPHA_BLENDING_VALUES(X) X(native, "native") X(linear, "linear") X(linear_corrected, "linear-corrected")
// The list is passed by bare name. A function-like macro without parentheses is not expanded, so
// the defining macro can apply it to an X of its own choosing; the list has to be defined by the
// time this line is expanded. The second argument is an integer type, uint8_t here and uint32_t
// for some, such as Fullscreen and OptionAsAlt. The flag sets near the end take a hexadecimal
// constant after the list instead of a type before it. The list macros are not undefined
// afterwards and ignore the namespace, so their prefixed names stay visible to every file that
// includes this header.
HALVANE_DEFINE_ENUM(AlphaBlending, uint8_t, HALVANE_ALPHA_BLENDING_VALUES)

#define HALVANE_GRAPHEME_WIDTH_METHOD_VALUES(X) X(legacy, "legacy") X(unicode, "unicode")
HALVANE_DEFINE_ENUM(GraphemeWidthMethod, uint8_t, HALVANE_GRAPHEME_WIDTH_METHOD_VALUES)

#define HALVANE_BACKGROUND_IMAGE_POSITION_VALUES(X) X(top_left, "top-left") X(top_center, "top-center") X(top_right, "top-right") X(center_left, "center-left") X(center_center, "center-center") X(center_right, "center-right") X(bottom_left, "bottom-left") X(bottom_center, "bottom-center") X(bottom_right, "bottom-right") X(center, "center")
HALVANE_DEFINE_ENUM(BackgroundImagePosition, uint8_t, HALVANE_BACKGROUND_IMAGE_POSITION_VALUES)

#define HALVANE_BACKGROUND_IMAGE_FIT_VALUES(X) X(contain, "contain") X(cover, "cover") X(stretch, "stretch") X(none, "none")
HALVANE_DEFINE_ENUM(BackgroundImageFit, uint8_t, HALVANE_BACKGROUND_IMAGE_FIT_VALUES)

#define HALVANE_CURSOR_STYLE_VALUES(X) X(bar, "bar") X(block, "block") X(underline, "underline") X(block_hollow, "block_hollow")
HALVANE_DEFINE_ENUM(CursorStyle, uint8_t, HALVANE_CURSOR_STYLE_VALUES)

#define HALVANE_MOUSE_SHIFT_CAPTURE_VALUES(X) X(false_, "false") X(true_, "true") X(always, "always") X(never, "never")
HALVANE_DEFINE_ENUM(MouseShiftCapture, uint8_t, HALVANE_MOUSE_SHIFT_CAPTURE_VALUES)

#define HALVANE_NOTIFY_ON_COMMAND_FINISH_VALUES(X) X(never, "never") X(unfocused, "unfocused") X(always, "always")
HALVANE_DEFINE_ENUM(NotifyOnCommandFinish, uint8_t, HALVANE_NOTIFY_ON_COMMAND_FINISH_VALUES)

#define HALVANE_SCROLLBAR_VALUES(X) X(system, "system") X(never, "never")
HALVANE_DEFINE_ENUM(Scrollbar, uint8_t, HALVANE_SCROLLBAR_VALUES)

#define HALVANE_LINK_PREVIEWS_VALUES(X) X(false_, "false") X(true_, "true") X(osc8, "osc8")
HALVANE_DEFINE_ENUM(LinkPreviews, uint8_t, HALVANE_LINK_PREVIEWS_VALUES)

#define HALVANE_FULLSCREEN_VALUES(X) X(false_, "false") X(true_, "true") X(non_native, "non-native") X(non_native_visible_menu, "non-native-visible-menu") X(non_native_padded_notch, "non-native-padded-notch")
HALVANE_DEFINE_ENUM(Fullscreen, uint32_t, HALVANE_FULLSCREEN_VALUES)

#define HALVANE_WINDOW_PADDING_BALANCE_VALUES(X) X(false_, "false") X(true_, "true") X(equal, "equal")
HALVANE_DEFINE_ENUM(WindowPaddingBalance, uint8_t, HALVANE_WINDOW_PADDING_BALANCE_VALUES)

#define HALVANE_WINDOW_PADDING_COLOR_VALUES(X) X(background, "background") X(extend, "extend") X(extend_always, "extend-always")
HALVANE_DEFINE_ENUM(WindowPaddingColor, uint8_t, HALVANE_WINDOW_PADDING_COLOR_VALUES)

#define HALVANE_WINDOW_DECORATION_VALUES(X) X(auto_, "auto") X(client, "client") X(server, "server") X(none, "none")
HALVANE_DEFINE_ENUM(WindowDecoration, uint32_t, HALVANE_WINDOW_DECORATION_VALUES)

#define HALVANE_WINDOW_SUBTITLE_VALUES(X) X(false_, "false") X(working_directory, "working-directory")
HALVANE_DEFINE_ENUM(WindowSubtitle, uint8_t, HALVANE_WINDOW_SUBTITLE_VALUES)

#define HALVANE_WINDOW_THEME_VALUES(X) X(auto_, "auto") X(system, "system") X(light, "light") X(dark, "dark") X(halvane, "halvane")
HALVANE_DEFINE_ENUM(WindowTheme, uint8_t, HALVANE_WINDOW_THEME_VALUES)

#define HALVANE_WINDOW_COLORSPACE_VALUES(X) X(srgb, "srgb") X(display_p3, "display-p3")
HALVANE_DEFINE_ENUM(WindowColorspace, uint8_t, HALVANE_WINDOW_COLORSPACE_VALUES)

#define HALVANE_WINDOW_SAVE_STATE_VALUES(X) X(default_, "default") X(never, "never") X(always, "always")
HALVANE_DEFINE_ENUM(WindowSaveState, uint8_t, HALVANE_WINDOW_SAVE_STATE_VALUES)

#define HALVANE_WINDOW_NEW_TAB_POSITION_VALUES(X) X(current, "current") X(end, "end")
HALVANE_DEFINE_ENUM(WindowNewTabPosition, uint8_t, HALVANE_WINDOW_NEW_TAB_POSITION_VALUES)

#define HALVANE_WINDOW_SHOW_TAB_BAR_VALUES(X) X(always, "always") X(auto_, "auto") X(never, "never")
HALVANE_DEFINE_ENUM(WindowShowTabBar, uint8_t, HALVANE_WINDOW_SHOW_TAB_BAR_VALUES)

#define HALVANE_RESIZE_OVERLAY_VALUES(X) X(always, "always") X(never, "never") X(after_first, "after-first")
HALVANE_DEFINE_ENUM(ResizeOverlay, uint8_t, HALVANE_RESIZE_OVERLAY_VALUES)

#define HALVANE_RESIZE_OVERLAY_POSITION_VALUES(X) X(center, "center") X(top_left, "top-left") X(top_center, "top-center") X(top_right, "top-right") X(bottom_left, "bottom-left") X(bottom_center, "bottom-center") X(bottom_right, "bottom-right")
HALVANE_DEFINE_ENUM(ResizeOverlayPosition, uint8_t, HALVANE_RESIZE_OVERLAY_POSITION_VALUES)

#define HALVANE_CLIPBOARD_ACCESS_VALUES(X) X(allow, "allow") X(deny, "deny") X(ask, "ask")
HALVANE_DEFINE_ENUM(ClipboardAccess, uint8_t, HALVANE_CLIPBOARD_ACCESS_VALUES)

#define HALVANE_COPY_ON_SELECT_VALUES(X) X(false_, "false") X(true_, "true") X(clipboard, "clipboard")
HALVANE_DEFINE_ENUM(CopyOnSelect, uint8_t, HALVANE_COPY_ON_SELECT_VALUES)

#define HALVANE_RIGHT_CLICK_ACTION_VALUES(X) X(ignore, "ignore") X(paste, "paste") X(copy, "copy") X(copy_or_paste, "copy-or-paste") X(context_menu, "context-menu")
HALVANE_DEFINE_ENUM(RightClickAction, uint8_t, HALVANE_RIGHT_CLICK_ACTION_VALUES)

#define HALVANE_MIDDLE_CLICK_ACTION_VALUES(X) X(primary_paste, "primary-paste") X(ignore, "ignore")
HALVANE_DEFINE_ENUM(MiddleClickAction, uint8_t, HALVANE_MIDDLE_CLICK_ACTION_VALUES)

#define HALVANE_CONFIRM_CLOSE_SURFACE_VALUES(X) X(false_, "false") X(true_, "true") X(always, "always")
HALVANE_DEFINE_ENUM(ConfirmCloseSurface, uint32_t, HALVANE_CONFIRM_CLOSE_SURFACE_VALUES)

#define HALVANE_CUSTOM_SHADER_ANIMATION_VALUES(X) X(false_, "false") X(true_, "true") X(always, "always")
HALVANE_DEFINE_ENUM(CustomShaderAnimation, uint32_t, HALVANE_CUSTOM_SHADER_ANIMATION_VALUES)

#define HALVANE_QUICK_TERMINAL_POSITION_VALUES(X) X(top, "top") X(bottom, "bottom") X(left, "left") X(right, "right") X(center, "center")
HALVANE_DEFINE_ENUM(QuickTerminalPosition, uint8_t, HALVANE_QUICK_TERMINAL_POSITION_VALUES)

#define HALVANE_QUICK_TERMINAL_LAYER_VALUES(X) X(overlay, "overlay") X(top, "top") X(bottom, "bottom") X(background, "background")
HALVANE_DEFINE_ENUM(QuickTerminalLayer, uint8_t, HALVANE_QUICK_TERMINAL_LAYER_VALUES)

#define HALVANE_QUICK_TERMINAL_SCREEN_VALUES(X) X(main, "main") X(mouse, "mouse") X(macos_menu_bar, "macos-menu-bar")
HALVANE_DEFINE_ENUM(QuickTerminalScreen, uint8_t, HALVANE_QUICK_TERMINAL_SCREEN_VALUES)

#define HALVANE_QUICK_TERMINAL_SPACE_BEHAVIOR_VALUES(X) X(remain, "remain") X(move, "move")
HALVANE_DEFINE_ENUM(QuickTerminalSpaceBehavior, uint8_t, HALVANE_QUICK_TERMINAL_SPACE_BEHAVIOR_VALUES)

#define HALVANE_QUICK_TERMINAL_KEYBOARD_INTERACTIVITY_VALUES(X) X(none, "none") X(on_demand, "on-demand") X(exclusive, "exclusive")
HALVANE_DEFINE_ENUM(QuickTerminalKeyboardInteractivity, uint8_t, HALVANE_QUICK_TERMINAL_KEYBOARD_INTERACTIVITY_VALUES)

#define HALVANE_SHELL_INTEGRATION_VALUES(X) X(none, "none") X(detect, "detect") X(bash, "bash") X(elvish, "elvish") X(fish, "fish") X(nushell, "nushell") X(zsh, "zsh")
HALVANE_DEFINE_ENUM(ShellIntegration, uint8_t, HALVANE_SHELL_INTEGRATION_VALUES)

#define HALVANE_OSC_COLOR_REPORT_FORMAT_VALUES(X) X(none, "none") X(bits8, "8-bit") X(bits16, "16-bit")
HALVANE_DEFINE_ENUM(OscColorReportFormat, uint8_t, HALVANE_OSC_COLOR_REPORT_FORMAT_VALUES)

#define HALVANE_NON_NATIVE_FULLSCREEN_VALUES(X) X(false_, "false") X(true_, "true") X(visible_menu, "visible-menu") X(padded_notch, "padded-notch")
HALVANE_DEFINE_ENUM(NonNativeFullscreen, uint32_t, HALVANE_NON_NATIVE_FULLSCREEN_VALUES)

#define HALVANE_MAC_VISIBILITY_VALUES(X) X(visible, "visible") X(hidden, "hidden")
HALVANE_DEFINE_ENUM(MacVisibility, uint8_t, HALVANE_MAC_VISIBILITY_VALUES)

#define HALVANE_MAC_TITLEBAR_STYLE_VALUES(X) X(native, "native") X(transparent, "transparent") X(tabs, "tabs") X(hidden, "hidden")
HALVANE_DEFINE_ENUM(MacTitlebarStyle, uint8_t, HALVANE_MAC_TITLEBAR_STYLE_VALUES)

#define HALVANE_MAC_DOCK_DROP_BEHAVIOR_VALUES(X) X(new_tab, "new-tab") X(new_window, "new-window")
HALVANE_DEFINE_ENUM(MacDockDropBehavior, uint8_t, HALVANE_MAC_DOCK_DROP_BEHAVIOR_VALUES)

#define HALVANE_OPTION_AS_ALT_VALUES(X) X(false_, "false") X(true_, "true") X(left, "left") X(right, "right")
HALVANE_DEFINE_ENUM(OptionAsAlt, uint32_t, HALVANE_OPTION_AS_ALT_VALUES)

#define HALVANE_MAC_HIDDEN_VALUES(X) X(never, "never") X(always, "always")
HALVANE_DEFINE_ENUM(MacHidden, uint8_t, HALVANE_MAC_HIDDEN_VALUES)

#define HALVANE_MAC_ICON_VALUES(X) X(official, "official") X(blueprint, "blueprint") X(chalkboard, "chalkboard") X(microchip, "microchip") X(glass, "glass") X(holographic, "holographic") X(paper, "paper") X(retro, "retro") X(xray, "xray") X(custom, "custom") X(custom_style, "custom-style")
HALVANE_DEFINE_ENUM(MacIcon, uint8_t, HALVANE_MAC_ICON_VALUES)

#define HALVANE_MAC_ICON_FRAME_VALUES(X) X(aluminum, "aluminum") X(beige, "beige") X(plastic, "plastic") X(chrome, "chrome")
HALVANE_DEFINE_ENUM(MacIconFrame, uint8_t, HALVANE_MAC_ICON_FRAME_VALUES)

#define HALVANE_LINUX_CGROUP_VALUES(X) X(never, "never") X(always, "always") X(single_instance, "single-instance")
HALVANE_DEFINE_ENUM(LinuxCgroup, uint8_t, HALVANE_LINUX_CGROUP_VALUES)

#define HALVANE_GTK_SINGLE_INSTANCE_VALUES(X) X(false_, "false") X(true_, "true") X(detect, "detect")
HALVANE_DEFINE_ENUM(GtkSingleInstance, uint8_t, HALVANE_GTK_SINGLE_INSTANCE_VALUES)

#define HALVANE_GTK_TABS_LOCATION_VALUES(X) X(top, "top") X(bottom, "bottom")
HALVANE_DEFINE_ENUM(GtkTabsLocation, uint8_t, HALVANE_GTK_TABS_LOCATION_VALUES)

#define HALVANE_GTK_TOOLBAR_STYLE_VALUES(X) X(flat, "flat") X(raised, "raised") X(raised_border, "raised-border")
HALVANE_DEFINE_ENUM(GtkToolbarStyle, uint8_t, HALVANE_GTK_TOOLBAR_STYLE_VALUES)

#define HALVANE_GTK_TITLEBAR_STYLE_VALUES(X) X(native, "native") X(tabs, "tabs")
HALVANE_DEFINE_ENUM(GtkTitlebarStyle, uint32_t, HALVANE_GTK_TITLEBAR_STYLE_VALUES)

#define HALVANE_ASYNC_BACKEND_VALUES(X) X(auto_, "auto") X(epoll, "epoll") X(io_uring, "io_uring")
HALVANE_DEFINE_ENUM(AsyncBackend, uint8_t, HALVANE_ASYNC_BACKEND_VALUES)

#define HALVANE_AUTO_UPDATE_VALUES(X) X(off, "off") X(check, "check") X(download, "download")
HALVANE_DEFINE_ENUM(AutoUpdate, uint8_t, HALVANE_AUTO_UPDATE_VALUES)

#define HALVANE_AUTO_UPDATE_CHANNEL_VALUES(X) X(tip, "tip") X(stable, "stable")
HALVANE_DEFINE_ENUM(AutoUpdateChannel, uint8_t, HALVANE_AUTO_UPDATE_CHANNEL_VALUES)

#define HALVANE_FONT_SYNTHETIC_STYLE_FLAGS(X) X(bold, "bold") X(italic, "italic") X(bold_italic, "bold-italic")
HALVANE_DEFINE_FLAGS(FontSyntheticStyle, HALVANE_FONT_SYNTHETIC_STYLE_FLAGS, 0x07)

#define HALVANE_FONT_SHAPING_BREAK_FLAGS(X) X(cursor, "cursor")
HALVANE_DEFINE_FLAGS(FontShapingBreak, HALVANE_FONT_SHAPING_BREAK_FLAGS, 0x01)

#define HALVANE_FREETYPE_LOAD_FLAGS_FLAGS(X) X(hinting, "hinting") X(force_autohint, "force-autohint") X(monochrome, "monochrome") X(autohint, "autohint") X(light, "light")
HALVANE_DEFINE_FLAGS(FreetypeLoadFlags, HALVANE_FREETYPE_LOAD_FLAGS_FLAGS, 0x19)

#define HALVANE_SCROLL_TO_BOTTOM_FLAGS(X) X(keystroke, "keystroke") X(output, "output")
HALVANE_DEFINE_FLAGS(ScrollToBottom, HALVANE_SCROLL_TO_BOTTOM_FLAGS, 0x01)

#define HALVANE_SPLIT_PRESERVE_ZOOM_FLAGS(X) X(navigation, "navigation")
HALVANE_DEFINE_FLAGS(SplitPreserveZoom, HALVANE_SPLIT_PRESERVE_ZOOM_FLAGS, 0x00)

#define HALVANE_NOTIFY_ON_COMMAND_FINISH_ACTION_FLAGS(X) X(bell, "bell") X(notify, "notify")
HALVANE_DEFINE_FLAGS(NotifyOnCommandFinishAction, HALVANE_NOTIFY_ON_COMMAND_FINISH_ACTION_FLAGS, 0x01)

#define HALVANE_SHELL_INTEGRATION_FEATURES_FLAGS(X) X(cursor, "cursor") X(sudo, "sudo") X(title, "title") X(ssh_env, "ssh-env") X(ssh_terminfo, "ssh-terminfo") X(path, "path")
HALVANE_DEFINE_FLAGS(ShellIntegrationFeatures, HALVANE_SHELL_INTEGRATION_FEATURES_FLAGS, 0x25)

#define HALVANE_BELL_FEATURES_FLAGS(X) X(system, "system") X(audio, "audio") X(attention, "attention") X(title, "title") X(border, "border")
HALVANE_DEFINE_FLAGS(BellFeatures, HALVANE_BELL_FEATURES_FLAGS, 0x0C)

#define HALVANE_APP_NOTIFICATIONS_FLAGS(X) X(clipboard_copy, "clipboard-copy") X(config_reload, "config-reload")
HALVANE_DEFINE_FLAGS(AppNotifications, HALVANE_APP_NOTIFICATIONS_FLAGS, 0x03)

}  // namespace halvane::config
