// alert, confirm and prompt as native dialogs of the window, through the
// web view's "script-dialog" signal. The page's error messages (an export
// that failed, for example) are shown this way.

#include "shell/gtk/extras_gtk.h"

#include <cstdio>

namespace shell::gtk {
namespace {

// Answers the page's script dialogs with modal GTK boxes. attach_script_dialogs hooks a view's
// signal and gives the handler a heap-allocated context; on_script_dialog then builds the box,
// blocks in a nested main loop until it gets a response, and writes the answer back into WebKit's
// dialog object before returning. In test mode a timer supplies the response instead of a user.
struct DialogContext {
    GtkWidget* window;
    bool test_mode;
};

char const* kind_name(WebKitScriptDialogType type)
{
    switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        return "alert";
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        return "confirm";
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        return "prompt";
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        return "beforeunload";
    }
    return "dialog";
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    auto* ctx = static_cast<DialogContext*>(data);
    auto type = webkit_script_dialog_get_dialog_type(dialog);
    char const* message = webkit_script_dialog_get_message(dialog);
    bool asks = type != WEBKIT_SCRIPT_DIALOG_ALERT;

    // The page's text goes in as an argument to "%s", so a message such as "100% done" is not read
    // as a format string.
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(ctx->window), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        asks ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", message ? message : "");
    if (asks)
        gtk_dialog_add_button(GTK_DIALOG(box), "Vazgeç", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(box), "Tamam", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);

    GtkWidget* entry = nullptr;
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(dialog));
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_box_pack_end(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(box))), entry, FALSE, FALSE, 6);
    }
    gtk_widget_show_all(box);

    if (ctx->test_mode) {
        // Test builds: the dialog is really shown, then answered.
        std::printf("VZ_TEST_DIALOG %s %s\n", kind_name(type), message ? message : "");
        std::fflush(stdout);
        if (entry)
            gtk_entry_set_text(GTK_ENTRY(entry), "test-answer");
        // Must be queued before gtk_dialog_run, which blocks here; its nested main loop is what
        // fires the timer 200 ms later.
        g_timeout_add(
            200, [](gpointer d) -> gboolean {
                gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
                return G_SOURCE_REMOVE;
            },
            box);
    }
    // Closing the box yields a response other than OK, so it counts as a refusal, like the cancel
    // button.
    int response = gtk_dialog_run(GTK_DIALOG(box));
    bool ok = response == GTK_RESPONSE_OK;
    // The entry is a child of the box, so its text is read before the destroy below. A cancelled
    // prompt sets no text.
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && ok)
        webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(GTK_ENTRY(entry)));
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, ok);
    gtk_widget_destroy(box);
    // TRUE tells WebKit the dialog was handled, so it does not show its own.
    return TRUE;
}

} // namespace

void attach_script_dialogs(WebKitWebView* view, GtkWidget* window, bool test_mode)
{
    // The context lives as long as the signal connection: GLib runs the deleter when the closure
    // goes away. The window pointer in it is borrowed.
    g_signal_connect_data(view, "script-dialog", G_CALLBACK(on_script_dialog), new DialogContext { window, test_mode },
        [](gpointer d, GClosure*) { delete static_cast<DialogContext*>(d); }, GConnectFlags(0));
}

} // namespace shell::gtk
