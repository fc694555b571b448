// The firmware restore of a program that carries no image: after the password
// the technician chooses an Intel HEX file in Tk's open-file dialog (stood in
// for by a proc that answers a path), the file is checked whole, and only a
// file that fits and is confirmed in the real message box is written to the
// simulated bootloader. Every other way ends with nothing sent.

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "calibration/temp_folder.h"
#include "support/bootloader_log.h"
#include "support/firmware_fixture.h"
#include "ui/tk/file_names.h"
#include "ui/service/firmware_choice.h"
#include "ui/service/firmware_restore.h"
#include "ui/service/service_names.h"
#include "service_fixture.h"
#include "support/message_box.h"
#include "test_paths.h"

namespace vm::test {
namespace {

using Lines = std::vector<std::string>;

// An image unlike the fixture's sample, so the bytes sent are the file's.
FirmwareImage file_image() {
    FirmwareImage image = sample_image();
    image.option_bytes = {0x00, 0xFF, 0x00, 0xAA};
    std::reverse(image.program.begin(), image.program.end());
    return image;
}

std::map<std::uint32_t, std::uint8_t> memory_of(const FirmwareImage& image) {
    std::map<std::uint32_t, std::uint8_t> memory;
    for (std::size_t k = 0; k < kOptionByteAddresses.size(); ++k) memory[kOptionByteAddresses[k]] = image.option_bytes[k];
    for (std::size_t k = 0; k < image.program.size(); ++k)
        memory[kProgramStart + static_cast<std::uint32_t>(k)] = image.program[k];
    return memory;
}

class RestoreAsksForAFile : public ServiceTab {
protected:
    void SetUp() override {
        ServiceTab::SetUp();
        ASSERT_TRUE(dir.ok());
        ASSERT_FALSE(app->built_in_firmware.has_value()) << "a default build carries no image";
        // The dialog's stand-in: records each call's words and answers ::dialog_answer.
        tcl().eval_fixed("proc ::tk_getOpenFile {args} { lappend ::dialog_calls $args; return $::dialog_answer }");
        start_sim(sim::Kind::Bootloader);
        invoke(kBtnRefreshPorts);
        ASSERT_EQ(var(service::comFWUP), kSimPort);
    }

    // Presses "Восстановить ПО" with the right password while the dialog
    // answers `file`, and the box that follows is answered with `press`.
    MessageBoxReader* press_restore(const std::string& file, const std::string& press = "yes") {
        tcl().set_var("dialog_answer", file);
        box = std::make_unique<MessageBoxReader>(tcl(), press);
        type_into(kPasswordEntry, kRestorePasswordDefault);
        invoke(kBtnInstallFrimware);
        return box.get();
    }

    // The restore ended before its first byte: no thread, the link free, the
    // simulator heard nothing, the status label as it was.
    void expect_nothing_sent(const std::string& label_before) {
        EXPECT_EQ(app->link.threads_running(), 0);
        EXPECT_FALSE(app->link.restoring());
        EXPECT_EQ(sim->log_size(), 0u) << "not one byte reached the bootloader";
        EXPECT_EQ(text(".textConnect"), label_before);
    }

    std::string write_hex(const std::string& name, const Lines& lines) {
        const std::string path = dir.file(name);
        write_bytes(path, join_lines(lines));
        return path;
    }

    TempFolder dir;
    std::unique_ptr<MessageBoxReader> box;
};

TEST_F(RestoreAsksForAFile, ConfirmedFileIsWrittenRecordForRecord) {
    const FirmwareImage image = file_image();
    const std::string text_of_file = join_lines(image_lines(image, 32), "\r\n");
    // A name with spaces and Cyrillic letters, made as the dialog would give it.
    const std::string shown = dir.file("прошивка датчика [v2].hex");
    write_bytes(file_name_from_ui(shown), text_of_file);
    record_status_texts();

    const MessageBoxReader* asked = press_restore(shown);

    EXPECT_EQ(asked->shown, 1);
    EXPECT_EQ(asked->title, kRestoreBoxTitle);
    EXPECT_EQ(asked->message, firmware_confirmation_text(shown, text_of_file.size(), image, kSimPort));
    for (const std::string& part : {shown, "Размер: " + std::to_string(text_of_file.size()) + " байт",
                                    "CRC-32): " + firmware_checksum(image), std::string("Порт: COM3")})
        EXPECT_NE(asked->message.find(part), std::string::npos) << part;
    EXPECT_EQ(text(".textConnect"), kState7);
    ASSERT_TRUE(restore_over());

    const std::vector<Bytes> records = frame_firmware_records(image);
    ASSERT_EQ(records.size(), 141u);
    Bytes all;
    for (const Bytes& r : records) all.insert(all.end(), r.begin(), r.end());
    const Bytes heard = heard_after_sync(*sim);
    ASSERT_GE(heard.size(), all.size());
    EXPECT_TRUE(std::equal(all.begin(), all.end(), heard.begin())) << "the file's records, exactly and in order";
    EXPECT_EQ(sim->memory(), memory_of(image));
    EXPECT_TRUE(sim->go_received());
    // State 1 while the file is chosen and confirmed, then the restore's own.
    ASSERT_GE(status_texts.size(), 3u);
    EXPECT_EQ(status_texts[0], kState1);
    EXPECT_EQ(status_texts[1], kState7);
    EXPECT_EQ(status_texts[2], kState8);
}

TEST_F(RestoreAsksForAFile, CancelledDialogOrAnswerNoSendsNothing) {
    const std::string good = write_hex("good.hex", image_lines(file_image()));
    struct Case {
        const char* what;
        std::string answer;  // the dialog's; empty: cancelled
        int boxes;           // message boxes shown
    };
    const Case cases[] = {{"dialog cancelled", "", 0}, {"\"Нет\" in the confirmation", good, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        infwin(*app, Indicator::NotConnected);
        pump();
        const MessageBoxReader* asked = press_restore(c.answer, "no");
        EXPECT_EQ(asked->shown, c.boxes);
        expect_nothing_sent(kState1);
    }
    EXPECT_EQ(tcl().run({"llength", var("dialog_calls")}), "2");
}

TEST_F(RestoreAsksForAFile, FileThatDoesNotFitIsRefusedNamingTheLineAndNothingIsSent) {
    // Lines 1-4 are the option bytes, 5-340 program memory from 0x8A00 in
    // steps of 16, 341 the end-of-file record.
    struct Case {
        const char* what;
        std::function<std::string()> make;  // writes the file, gives its path
        std::size_t line;                   // 0: no line named
        std::string why;
    };
    auto changed = [this](const char* name, const std::function<void(Lines&)>& change) {
        return [this, name, change] {
            Lines lines = image_lines(file_image());
            change(lines);
            return write_hex(name, lines);
        };
    };
    const Case cases[] = {
        {"a gap in program memory", changed("gap.hex", [](Lines& l) { l.erase(l.begin() + 19); }), 20,
         "нет памяти программы 0x8AF0..0x8AFF"},
        {"a byte outside", changed("outside.hex", [](Lines& l) { l.insert(l.begin() + 4, hex_line(0, 0x89FF, {0})); }),
         5, "байт по адресу 0x89FF лежит вне"},
        {"a byte given twice", changed("twice.hex", [](Lines& l) { l.insert(l.begin() + 12, l[10]); }), 13,
         "байт по адресу 0x8A60 уже задан в строке 11"},
        {"a bad record checksum",
         changed("checksum.hex", [](Lines& l) { l[6].back() = l[6].back() == '0' ? '1' : '0'; }), 7,
         "контрольная сумма записи 0x"},
        {"the placeholder under another name",
         [this] {
             const std::string path = dir.file("sensor-firmware.hex");
             write_bytes(path, read_bytes(VM_SOURCE_DIR "/tests/data/firmware-placeholder.hex"));
             return path;
         },
         6, "образ-заглушка"},
        {"no file of that name", [this] { return dir.file("gone.hex"); }, 0, "файл не найден"},
        {"a folder", [this] { return dir.file(""); }, 0, "это не обычный файл"},
        {"too large",
         [this] {
             const std::string path = dir.file("huge.hex");
             write_bytes(path, std::string(kFirmwareFileLimit + 1, ':'));
             return path;
         },
         0, "файл слишком велик"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        infwin(*app, Indicator::NotConnected);
        pump();
        const std::string file = c.make();
        const MessageBoxReader* refused = press_restore(file, "ok");

        ASSERT_EQ(refused->shown, 1);
        EXPECT_EQ(refused->title, kRestoreBoxTitle);
        EXPECT_NE(refused->message.find(file), std::string::npos) << refused->message;
        const std::string line = "Строка " + std::to_string(c.line) + ": ";
        EXPECT_EQ(refused->message.find(line) != std::string::npos, c.line != 0) << refused->message;
        EXPECT_NE(refused->message.find(c.why), std::string::npos) << refused->message;
        expect_nothing_sent(kState1);
    }
}

TEST_F(RestoreAsksForAFile, DialogAsksInRussianForHexFilesAndOpensInTheFolderChosenLast) {
    const std::string first = write_hex("first.hex", image_lines(file_image()));
    press_restore(first, "no");
    press_restore("", "no");

    const std::string calls = var("dialog_calls");
    ASSERT_EQ(tcl().run({"llength", calls}), "2");
    const std::string before = tcl().run({"lindex", calls, 0});
    const std::string after = tcl().run({"lindex", calls, 1});
    for (const std::string& words : {before, after}) {
        EXPECT_EQ(tcl().run({"dict", "get", words, "-title"}), kFirmwareDialogTitle);
        EXPECT_EQ(tcl().run({"dict", "get", words, "-parent"}), ".");
        const std::string types = tcl().run({"dict", "get", words, "-filetypes"});
        EXPECT_EQ(tcl().run({"llength", types}), "2");
        EXPECT_EQ(tcl().run({"lindex", types, 0}), tcl().run({"list", kFirmwareHexFiles, "*.hex"}));
        EXPECT_EQ(tcl().run({"lindex", types, 1}), tcl().run({"list", kFirmwareAllFiles, "*"}));
    }
    EXPECT_EQ(tcl().run({"dict", "exists", before, "-initialdir"}), "0") << "Tk's own start the first time";
    EXPECT_EQ(tcl().run({"dict", "get", after, "-initialdir"}), tcl().run({"file", "dirname", first}));
    EXPECT_EQ(sim->log_size(), 0u);
}

TEST_F(RestoreAsksForAFile, WindowClosedWhileTheDialogIsOpenSendsNothing) {
    const std::string good = write_hex("good.hex", image_lines(file_image()));
    tcl().eval_fixed("proc ::tk_getOpenFile {args} { destroy .; return $::dialog_answer }");
    press_restore(good);
    EXPECT_FALSE(main_window_exists());
    EXPECT_EQ(box->shown, 0) << "no confirmation once the window is gone";
    EXPECT_EQ(app->link.threads_running(), 0);
    EXPECT_FALSE(app->link.restoring());
    EXPECT_EQ(sim->log_size(), 0u);
}

// The seam the restore asks: whatever image the chooser gives is what goes
// out, and the chooser is asked only after the password.
TEST_F(RestoreAsksForAFile, ChooserIsAskedAfterThePasswordWithThePort) {
    std::vector<std::string> asked_for;
    app->choose_firmware = [&](const std::string& port) -> std::optional<FirmwareImage> {
        asked_for.push_back(port);
        return std::nullopt;
    };
    type_into(kPasswordEntry, "wrong");
    invoke(kBtnInstallFrimware);
    EXPECT_EQ(text(".textConnect"), kState12);
    EXPECT_TRUE(asked_for.empty());

    type_into(kPasswordEntry, kRestorePasswordDefault);
    invoke(kBtnInstallFrimware);
    EXPECT_EQ(asked_for, std::vector<std::string>{kSimPort});
    // The wrong password's state went with it.
    expect_nothing_sent(kState1);
}

// A wrong password's "Некорректный пароль" does not stay on the label once
// the right one is typed: neither the file dialog nor the confirmation box
// of the right password opens under it.
TEST_F(RestoreAsksForAFile, AnEarlierWrongPasswordIsNotShownWhileTheRightOneAsks) {
    const std::string good = write_hex("good.hex", image_lines(file_image()));
    type_into(kPasswordEntry, "wrong");
    invoke(kBtnInstallFrimware);
    ASSERT_EQ(text(".textConnect"), kState12);

    tcl().eval_fixed(
        "proc ::tk_getOpenFile {args} { set ::label_at_dialog [.textConnect cget -text]; return $::dialog_answer }");
    tcl().eval_fixed("proc ::tk_messageBox {args} { set ::label_at_box [.textConnect cget -text]; return no }");
    tcl().set_var("dialog_answer", good);
    type_into(kPasswordEntry, kRestorePasswordDefault);
    invoke(kBtnInstallFrimware);

    EXPECT_EQ(var("label_at_dialog"), kState1);
    EXPECT_EQ(var("label_at_box"), kState1);
    expect_nothing_sent(kState1);
}

}  // namespace
}  // namespace vm::test
