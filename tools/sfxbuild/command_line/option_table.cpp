/*
 * Declares every option of the builder on a CLI11 app and binds each one to a field of
 * BuildOptions, with the positional arguments going to names. OptionTable wraps the app in a few
 * one-line helpers that attach a group, a type label and, for numbers, a range transform from
 * option_values. The transforms rewrite the argument text before CLI11 converts it, so the fields
 * receive plain decimal numbers, bytes or seconds. Callbacks and flag bits write straight into o
 * while app.parse runs, so o must outlive the parse.
 */
#include "command_line/option_table.h"

#include "command_line/option_values.h"
#include "launch/sfx_config.h"

// The groups, in the order --help lists them: by task.
const char GROUP_SOURCES[] = "Sources (what goes into the archive)";
const char GROUP_INSTALLER[] = "Installer (what the image does when it runs)";
const char GROUP_ENCRYPTION[] = "Encryption";
const char GROUP_BRANDING[] = "Branding (Win32 resources of the image)";
const char GROUP_OUTPUT[] = "Output";
// BuildUsage hides these options by moving them into the empty group unless all is set.
const char GROUP_TESTS[] = "For the tests (damaged and unusual images)";

namespace {

// The small vocabulary the table is written in.
struct OptionTable {
    // The helpers add only to this app; the table holds nothing else.
    CLI::App& app;

    // When the flag is given, field becomes true; when it is absent, field keeps the value
    // BuildOptions starts it with.
    CLI::Option* Switch(const char* group, const char* name, bool& field, const char* help)
    {
        return app.add_flag(name, field, help)->group(group);
    }
    // Each appearance ORs bit into flags through the callback, and nothing here clears a bit, so
    // Bit options and --flags add up. The lambda keeps a reference to flags, which must outlive
    // app.parse.
    CLI::Option* Bit(const char* group, const char* name, uint32_t& flags, uint32_t bit, const char* help)
    {
        return app.add_flag_callback(name, [&flags, bit] { flags |= bit; }, help)->group(group);
    }
    CLI::Option* Text(const char* group, const char* name, std::string& field, const char* help)
    {
        return app.add_option(name, field, help)->type_name("TEXT")->group(group);
    }
    // The same as Text except for the type name that --help shows.
    CLI::Option* File(const char* group, const char* name, std::string& field, const char* help)
    {
        return app.add_option(name, field, help)->type_name("FILE")->group(group);
    }
    // The optional is written only when the option is given. An absent option therefore stays
    // nullopt, while an empty argument gives an engaged empty string. SettleInstallerOptions uses
    // that difference to refuse --title "".
    CLI::Option* Text(const char* group, const char* name, std::optional<std::string>& field, const char* help)
    {
        return app.add_option_function<std::string>(name, [&field](const std::string& v) { field = v; }, help)
            ->type_name("TEXT")
            ->group(group);
    }
    // The argument is read as uint64_t only after NumberUpTo(limit) has checked the range and
    // rewritten the text in decimal, so the cast loses nothing while limit fits Number. For
    // example, --level 0xC passes as "12" into an int, and --level 13 is refused before the field
    // changes.
    template <typename Number>
    CLI::Option* Count(const char* group, const char* name, Number& field, uint64_t limit, const char* help)
    {
        return app.add_option_function<uint64_t>(name, [&field](uint64_t v) { field = static_cast<Number>(v); }, help)
            ->transform(NumberUpTo(limit))
            ->type_name("N")
            ->group(group);
    }
    // For the test values that are stored only when given. The limit is fixed at the largest
    // uint32_t, so the cast is exact, and an absent option leaves nullopt.
    CLI::Option* Count(const char* group, const char* name, std::optional<uint32_t>& field, const char* help)
    {
        return app.add_option_function<uint64_t>(name, [&field](uint64_t v) { field = static_cast<uint32_t>(v); }, help)
            ->transform(NumberUpTo(0xFFFFFFFF))
            ->type_name("N")
            ->group(group);
    }
};

}  // namespace

// Must run before app.parse. The defaults set first reach only options added after them, which is
// why that call comes before every option. Each binding holds a reference into o or names.
void AddBuildOptions(CLI::App& app, BuildOptions& o, std::vector<std::string>& names)
{
    // Given twice, an option keeps its last value, as --flags keeps every bit.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // text and b are references into o, so the options bound through them write into o itself.
    OptionTable t{app};
    HeaderStrings& text = o.text;
    BrandingOptions& b = o.branding;

    t.Count(GROUP_SOURCES, "--level", o.level, 12,
            "libdeflate level, 0 (store) to 12; default 12, its\n"
            "smallest output. A file that deflating does not\n"
            "make smaller is stored. Files up to 32 MiB are\n"
            "compressed whole, two at a time; larger ones are\n"
            "streamed through zlib (level N, at most 9) in 1 MiB\n"
            "pieces: the builder needs about 140 MiB at most");
    // The method stays an optional so that an explicit deflate can be told apart from none given.
    // SettleSourceOptions refuses any given method when no sources are packed.
    app.add_option_function<std::string>(
           "--method",
           [&o](const std::string& v) {
               // The OneOf check runs before this callback, so only deflate, lzma or store arrive
               // here; the final branch is therefore deflate.
               o.method = v == "lzma" ? PackMethod::LZMA : v == "store" ? PackMethod::STORE : PackMethod::DEFLATE;
           },
           "how files are compressed: deflate (the default, which\n"
           "every ZIP reader opens), lzma (ZIP's method 14,\n"
           "liblzma at its best: about a quarter smaller, slower\n"
           "to pack; 7-Zip, bsdtar and Python read it, Info-ZIP's\n"
           "unzip 6 does not) or store. Each file takes deflate\n"
           "or stored instead where that is smaller. A finished\n"
           "ZIP archive's stored and deflated entries are copied\n"
           "as they are unless --method is given; then every\n"
           "entry is packed again with it")
        ->check(OneOf({"deflate", "lzma", "store"}))
        ->type_name("deflate|lzma|store")
        ->group(GROUP_SOURCES);
    // FolderPrefix normalizes the text first, so the field is always empty or ends in a slash.
    t.Text(GROUP_SOURCES, "--prefix", o.prefix, "put every entry under the folder DIR")
        ->transform(FolderPrefix())
        ->type_name("DIR/");
    // TimeValue turns a date into its seconds before CLI11 reads the int64_t, so 1970-01-02T00:00
    // arrives as 86400. A given --mtime stops SettleSourceOptions from reading SOURCE_DATE_EPOCH.
    app.add_option_function<int64_t>("--mtime", [&o](int64_t seconds) { o.fixedTime = seconds; },
                                     "give every entry this time: seconds since 1970 or\n"
                                     "YYYY-MM-DD[THH:MM[:SS]], UTC (SOURCE_DATE_EPOCH does\n"
                                     "the same); the same inputs then give a\n"
                                     "byte-identical image (without a password)")
        ->transform(TimeValue())
        ->type_name("TIME")
        ->group(GROUP_SOURCES);
    // SettleSourceOptions refuses this switch when a finished archive is appended instead of
    // sources being packed.
    t.Switch(GROUP_SOURCES, "--follow-symlinks", o.followSymlinks,
             "pack what symbolic links inside the folders point to\n"
             "(default: refuse them; a SOURCE that is a link is\n"
             "always followed)");
    // ByteSize turns the suffix into bytes first, so 8G arrives as 8589934592. A size of zero, or
    // one beyond 64 bits, is refused.
    app.add_option_function<uint64_t>("--max-unpacked", [&o](uint64_t bytes) { o.maxUnpacked = bytes; },
                                      "finished archives given as sources may unpack to\n"
                                      "SIZE in all (with K, M, G, T; default 8G): the\n"
                                      "scratch space they take before the image is written")
        ->transform(ByteSize())
        ->type_name("SIZE")
        ->group(GROUP_SOURCES);
    // The limit lets any uint64_t through the range transform. The PositiveNumber check added
    // after it then refuses 0, on the text the transform has already rewritten.
    t.Count(GROUP_SOURCES, "--max-ratio", o.maxRatio, UINT64_MAX,
            "and none to more than N times its own size (default\n"
            "100; an archive that unpacks to 1 GiB or less never\n"
            "counts); both are checked on the sizes the headers\n"
            "declare, before anything is unpacked")
        ->check(CLI::PositiveNumber);

    // The header strings go into o.text as given; no byte limit from the help is checked here.
    t.Text(GROUP_INSTALLER, "--folder", text.folder, "default destination folder (at most 260 bytes)");
    t.Bit(GROUP_INSTALLER, "--auto", o.flags, SFX_AUTO_UNZIP, "unzip at once into the default folder and close");
    t.Bit(GROUP_INSTALLER, "--overwrite", o.flags, SFX_OVERWRITE_DEFAULT, "overwrite existing files without asking");
    t.Text(GROUP_INSTALLER, "--startup-message", text.startupMessage, "message shown at start (at most 513 bytes)");
    t.Bit(GROUP_INSTALLER, "--startup-ask", o.flags, SFX_STARTUP_ASK, "the startup message asks Yes/No");
    t.Bit(GROUP_INSTALLER, "--startup-okcancel", o.flags, SFX_STARTUP_OKCANCEL, "with --startup-ask: OK/Cancel");
    // This sets both the title string and SFX_CUSTOM_TITLE, whereas --title-text sets the string
    // alone. With --run, SettleInstallerOptions replaces the string with the installer's caption.
    app.add_option_function<std::string>(
           "--custom-title",
           [&o](const std::string& v) {
               o.text.customTitle = v;
               o.flags |= SFX_CUSTOM_TITLE;
           },
           "title of the startup message and the setup dialog\n"
           "(at most 64 bytes)")
        ->type_name("TEXT")
        ->group(GROUP_INSTALLER);
    t.Bit(GROUP_INSTALLER, "--setup-caption", o.flags, SFX_SETUP_CAPTION,
          "the dialog's caption is the title, or \"Setup\"");
    t.Text(GROUP_INSTALLER, "--info", text.creationInfo, "creation information shown by -info (at most 511)");
    // The command is kept as raw text here. After parsing, SettleInstallerOptions uses app.count
    // to tell --run "" from no --run, refuses a command of blanks only, and parses the rest into
    // runCommand.
    t.Text(GROUP_INSTALLER, "--run", o.run,
           "after a complete unzip, start FILE (a file in the\n"
           "archive) with ARGUMENTS, as on a Windows command\n"
           "line (quote a name with blanks), wait for it and\n"
           "end with its exit code; the image's own arguments\n"
           "after -- are added")
        ->type_name("\"FILE [ARGUMENTS]\"");
    // Refused without --run. With --run, it also sets SFX_TEMP_FOLDER and SFX_AUTO_UNZIP.
    t.Switch(GROUP_INSTALLER, "--temp", o.temp,
             "with --run: unzip without asking into a new folder\n"
             "under the user's temporary folder and remove it with\n"
             "everything in it when the program has ended");
    // Refused without --run. When --title is left out, InstallerTitle takes the product name or
    // OUT's name, cut to 64 bytes on a UTF-8 boundary.
    t.Text(GROUP_INSTALLER, "--title", o.title,
           "with --run: the caption of the installer's window\n"
           "and of its boxes (UTF-8, at most 64 bytes; default:\n"
           "--product-name, else OUT's name without .exe)");

    // This switch only records the choice. SettleSourceOptions sets SFX_ASK_PASSWORD when it or
    // --password-file is given and refuses the two together; ParseBuildOptions refuses it with
    // --describe.
    t.Switch(GROUP_ENCRYPTION, "--password", o.passwordFromTerminal,
             "encrypt every file with AES-256 (the AE-2 form that\n"
             "7-Zip, unzip and bsdtar read) and a password typed\n"
             "twice on the terminal; sets --ask-password. Also the\n"
             "password of encrypted input that must be unpacked");
    t.File(GROUP_ENCRYPTION, "--password-file", o.passwordFile,
           "the same with the first line of FILE; with\n"
           "--describe, checks the encrypted entries too");
    // Refused unless --password or --password-file is given too.
    t.Switch(GROUP_ENCRYPTION, "--legacy-encryption", o.legacyEncryption,
             "encrypt with the traditional ZIP cipher instead, for\n"
             "old readers. WEAK: it is broken in minutes from a\n"
             "few known bytes of one file; it keeps out casual\n"
             "readers, nobody determined");
    t.Bit(GROUP_ENCRYPTION, "--ask-password", o.flags, SFX_ASK_PASSWORD,
          "the image asks for a password at Unzip (set by\n"
          "itself when the archive holds encrypted entries)");

    // Of the branding options, only the file version is checked after parsing, by
    // CheckBrandingOptions.
    t.File(GROUP_BRANDING, "--icon", b.iconPath, "the image's icon, with every size in the file")->type_name("FILE.ico");
    // Explorer's properties sheet shows these; a field not given falls back
    // on its partner, then on the stub's own version block.
    t.Text(GROUP_BRANDING, "--product-name", b.productName, "product name (default: the description)");
    t.Text(GROUP_BRANDING, "--product-version", b.productVersion, "product version (default: the file version)");
    t.Text(GROUP_BRANDING, "--file-version", b.fileVersion,
           "file version (default: the product version, then\n"
           "the stub's own)")
        ->type_name("N.N.N.N");
    t.Text(GROUP_BRANDING, "--description", b.description, "file description (default: the product name)");
    t.Text(GROUP_BRANDING, "--company", b.company, "company name");
    t.Text(GROUP_BRANDING, "--copyright", b.copyright, "legal copyright");
    t.Text(GROUP_BRANDING, "--original-filename", b.originalFilename,
           "original file name (default: the product name with\n"
           ".exe; never the output's name, so that a renamed\n"
           "build stays byte-identical)")
        ->type_name("NAME");

    // When this is left empty, ParseBuildOptions fills in DefaultStubPath, for --version as well
    // as for a build.
    t.File(GROUP_OUTPUT, "--stub", o.stubPath,
           "the stub to build on (default: the installed one,\n"
           "which --version names; the x86_64 twin, for example)");
    // The default 0 means a single image. Any other value makes ParseBuildOptions set SFX_SPANNED
    // and refuse --unchecked. The limit keeps the size within 32 bits even though the field is
    // 64-bit.
    t.Count(GROUP_OUTPUT, "--span", o.spanSize, 0xFFFFFFFF,
            "cut the archive over disks of SIZE bytes; writes\n"
            "DIR/disk1/NAME.EXE, DIR/disk2/NAME.ZIP, ... with a\n"
            ".windows-label \"PKBACK# 00n\" in each disk folder\n"
            "(DIR/NAME.EXE being OUT.exe)")
        ->type_name("SIZE");
    t.Bit(GROUP_OUTPUT, "--volumes-exe", o.flags, SFX_VOLUMES_NAMED_EXE,
          "with --span: name the volumes NAME.EXE, not NAME.ZIP");
    // Unless this switch is given, ParseBuildOptions sets SFX_CRC_AFTER_PE_HEADER.
    t.Switch(GROUP_OUTPUT, "--crc-whole-file", o.crcWholeFile,
             "the header CRC starts at the file's first byte\n"
             "(signing the image afterwards then breaks it)");
    // The second name is the short form. ParseBuildOptions refuses -q and -v together.
    t.Switch(GROUP_OUTPUT, "--quiet,-q", o.quiet, "print only warnings and errors");
    t.Switch(GROUP_OUTPUT, "--verbose,-v", o.verbose, "list every entry as it is packed");
    t.Switch(GROUP_OUTPUT, "--json", o.json,
             "print the summary (or --describe's report) as one\n"
             "JSON document on standard output");
    // When a path is given here, ParseBuildOptions refuses any positional names and returns before
    // they would be taken as sources.
    t.File(GROUP_OUTPUT, "--describe", o.describePath,
           "build nothing: list what IMAGE holds, every entry\n"
           "with its data checked as the stub would (exit code\n"
           "1 when a check fails)")
        ->type_name("IMAGE");
    t.Switch(GROUP_OUTPUT, "--version", o.version, "the builder's version and the stub it would use");
    // DescribeOptions removes CLI11's own help flag, so --help is an ordinary switch.
    // ParseBuildOptions returns as soon as it or --help-all is set, and --help-all sets help as
    // well.
    t.Switch(GROUP_OUTPUT, "--help,-h", o.help, "show this text");
    t.Switch(GROUP_OUTPUT, "--help-all", o.helpAll, "show this text with the options for the tests");

    // The test options are bound like the others; only their group sets them apart.
    t.Switch(GROUP_TESTS, "--no-crc", o.noCrc, "header CRC 0 (no check)");
    t.Switch(GROUP_TESTS, "--bad-crc", o.badCrc, "a header CRC that does not match");
    t.Count(GROUP_TESTS, "--entry-point", o.entryPoint, "store N as the expected entry point");
    t.Switch(GROUP_TESTS, "--incomplete", o.incomplete, "completion mark 0");
    t.Switch(GROUP_TESTS, "--no-header-text", o.noHeaderText, "header text offset 0 (the text is still written)");
    t.Count(GROUP_TESTS, "--end-record-offset", o.endRecordOffset, "store N as the end record's offset");
    t.Switch(GROUP_TESTS, "--no-end-record-probe", o.noEndRecordProbe, "end record offset 0");
    t.Count(GROUP_TESTS, "--total-size", o.totalSize, "store N as the total uncompressed size");
    t.Switch(GROUP_TESTS, "--no-ask-password", o.noAskPassword,
             "keep the password flag clear although entries are\n"
             "encrypted (the image cannot unzip them)");
    // With --as-written or --unchecked, AssignNames takes a single remaining source as the
    // finished archive. SettleSourceOptions refuses either switch when several sources remain.
    t.Switch(GROUP_TESTS, "--as-written", o.asWritten,
             "append ARCHIVE.zip with its records as written:\n"
             "checked as the stub walks it and moved to the image,\n"
             "not repacked (tests of the stub's reader)");
    t.Switch(GROUP_TESTS, "--unchecked", o.unchecked,
             "append ARCHIVE.zip byte for byte: no checks, no\n"
             "relocation (for damaged archives); the end record\n"
             "offset is that of its last end-record signature");
    t.Switch(GROUP_TESTS, "--progress-at-once", o.progressAtOnce,
             "draw the progress line (on a terminal) from the\n"
             "start, not after a second");
    t.Text(GROUP_TESTS, "--title-text", text.customTitle, "the title string without the custom-title flag");
    // SettleInstallerOptions checks this string with RunCommandProblem even without --run, and
    // refuses it together with --run.
    t.Text(GROUP_TESTS, "--reserved", text.reserved, "the reserved second string (--run's place)");
    // ParseBuildOptions sets this bit itself unless --crc-whole-file is given, so the switch only
    // makes a difference together with that option.
    t.Bit(GROUP_TESTS, "--crc-after-pe-header", o.flags, SFX_CRC_AFTER_PE_HEADER,
          "the header CRC starts after the PE headers (the\n"
          "default, so that the image can be signed afterwards)");
    // TakeAll replaces the TakeLast default and each appearance takes one number, so every value
    // reaches the callback; for example, --flags 0x10 --flags 3 ORs in 0x13. NumberUpTo keeps each
    // value within 32 bits, so the cast is exact.
    app.add_option_function<std::vector<uint64_t>>(
           "--flags",
           [&o](const std::vector<uint64_t>& values) {
               for (uint64_t v : values)
                   o.flags |= static_cast<uint32_t>(v);
           },
           "further raw flag bits of the configuration block,\n"
           "ORed in")
        ->transform(NumberUpTo(0xFFFFFFFF))
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("N")
        ->group(GROUP_TESTS);

    // The names are listed in the usage lines, not as an option of their own.
    app.add_option("names", names)->group("");
}
