/*
 * Takes the user from a file dialog to a firmware image ready to write. choose_file drives it: the
 * dialog names a file, read_chosen_file loads its bytes, read_firmware_hex turns them into an
 * image and a yes/no box has the last word. A file refused at either middle step gets an error
 * box, while a cancelled dialog ends silently; both give nullopt. The folder of the last pick is
 * kept between calls in the closure that firmware_file_chooser returns.
 */
#include "ui/service/firmware_choice.h"

#include <tcl.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "platform/diagnostics.h"
#include "ui/tk/message_box.h"
#include "ui/tk/tcl.h"

namespace vm {

namespace {

// The bytes of a chosen file, or why they cannot be had.
struct FileBytes {
    // No value means the read failed and problem says why; an empty file is a present, empty
    // string and still goes to the image reader.
    std::optional<std::string> bytes;
    std::string problem;
};

FileBytes unreadable(std::string problem) { return FileBytes{std::nullopt, std::move(problem)}; }

// The phrases have no full stop, because firmware_refusal_text adds it. EIO has no case of its own
// and takes the default phrase.
std::string reason_of(int err) {
    switch (err) {
        case ENOENT: return "файл не найден";
        case EACCES:
        case EPERM: return "нет прав на чтение файла";
        default: return "файл не удалось прочитать";
    }
}

// Reads the file the dialog named (UTF-8; Tcl's channels take such names on
// every system) as raw bytes. Only a regular file is opened: a folder, a
// device or a pipe is refused before it could block, and so is a file
// larger than kFirmwareFileLimit.
FileBytes read_chosen_file(Tcl& tcl, const std::string& file) {
    if (tcl.run({"file", "exists", file}) != "1") return unreadable(reason_of(ENOENT));
    if (tcl.run({"file", "isfile", file}) != "1") return unreadable("это не обычный файл");
    std::string size_text;
    Tcl_WideInt size = 0;
    if (!tcl.try_run({"file", "size", file}, &size_text) ||
        Tcl_GetWideIntFromObj(nullptr, Word(size_text).obj(), &size) != TCL_OK)
        return unreadable(reason_of(EIO));
    if (size > static_cast<Tcl_WideInt>(kFirmwareFileLimit))
        return unreadable("файл слишком велик для образа прошивки (" + std::to_string(size) + " байт)");

    Tcl_Interp* interp = tcl.interp();
    Tcl_Channel channel = Tcl_OpenFileChannel(interp, file.c_str(), "r", 0);
    if (channel == nullptr) {
        // The code is taken before another Tcl call can change it; the reset then drops the
        // message that the failed open left in the interpreter.
        const int err = Tcl_GetErrno();
        Tcl_ResetResult(interp);
        return unreadable(reason_of(err));
    }
    // Without this Tcl would convert line ends and decode characters, and the bytes would differ
    // from those on disk.
    Tcl_SetChannelOption(interp, channel, "-translation", "binary");
    std::string bytes;
    char buffer[16384];
    bool failed = false;
    // The bound includes the limit itself, so a file of exactly that size still gets the read that
    // finds its end. A longer one leaves the loop at most one buffer past the limit and is refused
    // below.
    while (bytes.size() <= kFirmwareFileLimit) {
        const int n = Tcl_Read(channel, buffer, static_cast<int>(sizeof buffer));
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    // Closed before the outcome is looked at, so the failed and oversized paths release the
    // channel too.
    Tcl_Close(interp, channel);
    Tcl_ResetResult(interp);
    if (failed) return unreadable(reason_of(EIO));
    // The file grew after it was measured.
    if (bytes.size() > kFirmwareFileLimit) return unreadable("файл слишком велик для образа прошивки");
    return FileBytes{std::move(bytes), {}};
}

void show_refusal(Tcl& tcl, const std::string& file, std::size_t line, const std::string& why) {
    diagnostic_line("restore: " + file + (line ? ":" + std::to_string(line) : std::string()) + " refused");
    try_message_box(tcl, {"error", "ok", kRestoreBoxTitle, firmware_refusal_text(file, line, why)});
}

// The box starts on "no", and any answer other than "yes" counts as a refusal.
bool confirmed(Tcl& tcl, const std::string& file, std::size_t size, const FirmwareImage& image,
               const std::string& port) {
    return try_message_box(tcl, {"question", "yesno", kRestoreBoxTitle,
                                 firmware_confirmation_text(file, size, image, port), ".", "no"}) == "yes";
}

std::optional<FirmwareImage> choose_file(App& app, std::string& last_folder, const std::string& port) {
    Tcl& tcl = *app.tcl;
    const Word types =
        list_of({list_of({kFirmwareHexFiles, "*.hex"}), list_of({kFirmwareAllFiles, "*"})});
    std::vector<Word> words = {"tk_getOpenFile", "-title", kFirmwareDialogTitle, "-filetypes", types, "-parent", "."};
    if (!last_folder.empty()) {
        words.emplace_back("-initialdir");
        words.emplace_back(last_folder);
    }
    std::string file;
    if (!tcl.try_run(words, &file) || file.empty()) return std::nullopt;
    // Remembered before the file is checked, so after a refused file the next dialog still opens
    // in its folder.
    last_folder = tcl.run({"file", "dirname", file});

    const FileBytes read = read_chosen_file(tcl, file);
    if (!read.bytes) {
        show_refusal(tcl, file, 0, read.problem);
        return std::nullopt;
    }
    FirmwareImageRead image = read_firmware_hex(*read.bytes);
    if (!image.image) {
        show_refusal(tcl, file, image.error.line, image.error.message_russian);
        return std::nullopt;
    }
    // The dialogs run Tk's event loop, in which the window can be closed, so it is looked for
    // again before a question is put over it.
    if (!main_window_exists() || !confirmed(tcl, file, read.bytes->size(), *image.image, port)) return std::nullopt;
    return std::move(image.image);
}

}  // namespace

std::string firmware_refusal_text(const std::string& file, std::size_t line, const std::string& why) {
    std::string text = "Файл не подходит для восстановления ПО:\n" + file + "\n\n";
    if (line != 0) text += "Строка " + std::to_string(line) + ": ";
    return text + why + ".\n\nВ датчик ничего не отправлено.";
}

std::string firmware_confirmation_text(const std::string& file, std::size_t size, const FirmwareImage& image,
                                       const std::string& port) {
    return "Записать в датчик прошивку из файла?\n\n" + firmware_file_lines(file, size, image) + "\nПорт: " + port +
           "\n\nПрошивка датчика будет стёрта и записана заново.";
}

std::function<std::optional<FirmwareImage>(const std::string& port)> firmware_file_chooser(App& app) {
    // The folder of the file chosen last in this run; the first dialog opens where Tk starts it.
    auto last_folder = std::make_shared<std::string>();
    // Copies of the function share one folder through the pointer, but app is held by reference
    // and must outlive them all.
    return [&app, last_folder](const std::string& port) { return choose_file(app, *last_folder, port); };
}

}  // namespace vm
