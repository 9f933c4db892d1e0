#include "apps/vexil/program/Program.h"

#include "apps/vexil/backup/Commands.h"
#include "apps/vexil/base/ExitCode.h"
#include "apps/vexil/base/Text.h"
#include "apps/vexil/command/Command.h"
#include "apps/vexil/command/CommandSyntax.h"
#include "apps/vexil/command/OptionChecks.h"
#include "apps/vexil/command/UsageProblem.h"
#include "apps/vexil/console/ConsoleLogSink.h"
#include "apps/vexil/console/ErrorReport.h"
#include "apps/vexil/console/LogFile.h"
#include "apps/vexil/console/StandardStreams.h"
#include "apps/vexil/ftp/Commands.h"
#include "apps/vexil/http/Commands.h"
#include "apps/vexil/mail/Commands.h"
#include "apps/vexil/mirror/Commands.h"
#include "apps/vexil/platform/Interrupt.h"
#include "apps/vexil/platform/Platform.h"
#include "apps/vexil/program/Completion.h"
#include "apps/vexil/program/ConfigCommand.h"
#include "apps/vexil/program/Diagnosis.h"
#include "apps/vexil/program/HelpFormatter.h"
#include "apps/vexil/program/ProfileOptions.h"
#include "apps/vexil/s3/Commands.h"
#include "apps/vexil/session/ProxyChoice.h"
#include "apps/vexil/session/Session.h"
#include "apps/vexil/session/VerboseLogFile.h"
#include "vexil/Version.h"
#include "vexil/net/URLRedaction.h"
#include "zet/ParseNumber.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

namespace vexil::app {

namespace {

constexpr int maxRetries = 1000000;
constexpr double maxTimeoutSeconds = 1000000;

constexpr const char* footer = R"(Examples:
  vexil http get https://example.com/list.txt list.txt
  vexil s3 ls photos
  vexil backup ~/Documents s3://backups/documents
  vexil restore s3://backups/documents restored
  vexil backup ~/Documents ftp://nas.example.com/backups

Environment:
  VEXIL_S3_ACCESS_KEY, VEXIL_S3_SECRET_KEY
              The keys of the S3 account. They are never taken from the arguments, which
              other users of the computer can read.
  VEXIL_S3_SESSION_TOKEN
              The token of temporary keys.
  VEXIL_S3_ENDPOINT
              The S3 server, unless --endpoint is given.
  VEXIL_S3_REGION
              The region of the S3 server, unless --region is given.
  VEXIL_FTP_USER, VEXIL_FTP_PASSWORD
              The login for the FTP server.
  VEXIL_FTP_SERVER
              The FTP server, unless --server is given.
  VEXIL_MAIL_SERVER, VEXIL_MAIL_USER, VEXIL_MAIL_PASSWORD
              The mail server, unless --server is given, and the login for it.
  VEXIL_CONFIG
              The configuration file, see 'vexil help config'.
  http_proxy, https_proxy, ftp_proxy, all_proxy, no_proxy
              Proxies, optionally with a login (http://USER:PASSWORD@HOST:PORT), unless --proxy is
              given, and hosts that are reached without a proxy.

Exit codes:
  0    done
  1    a transfer or a comparison failed
  2    wrong usage: arguments, settings, missing credentials
  3    not found
  4    the server refuses the credentials
  5    a backup or restore is done, but entries were left out; they are named
  130  interrupted by Ctrl-C (for other signals 128 plus their number)

'vexil help http', 'vexil help s3 backup' and so on describe each command.)";

// For the scripts of the shells only, so no help names it.
constexpr const char* completionCommand = "complete-words";

// Used if the width of the terminal is unknown.
constexpr int defaultColumns = 80;
constexpr int64 maxColumns = 10000;

int getHelpColumns() {
    if (const int columns =
            isTerminal(StandardStream::Output) ? getTerminalColumns(StandardStream::Output) : 0;
        columns > 0) {
        return columns;
    }
    const String columns = String::fromUTF8Lossy(getEnvironmentVariable("COLUMNS").value_or(""));
    return static_cast<int>(
        std::clamp<int64>(zet::parseInt64(columns, int64(defaultColumns)), 0, maxColumns));
}

/// "help s3 ls" means "s3 ls --help".
void translateHelpCommand(std::vector<std::string>& arguments) {
    if (!arguments.empty() && arguments.front() == "help") {
        arguments.erase(arguments.begin());
        arguments.push_back("--help");
    }
}

/// The user's input for display: without logins of URLs and without control characters.
std::string toPrintableLines(const std::string& text) {
    std::string lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines += printable(redactURLs(String::fromUTF8Lossy(line))).toUTF8() + "\n";
    }
    return lines;
}

constexpr int exitCodeOf(ExitCode code) {
    return static_cast<int>(code);
}

}  // namespace

CProgram::CProgram() = default;
CProgram::~CProgram() = default;

int CProgram::run(int argc, char** argv) {
    initializePlatform();
    CInterrupt::install();
    CLI::App app(
        "Transfers files over HTTP and to and from S3 and FTP servers, single ones and whole folders, and "
        "sends mail.",
        "vexil");
    addOptions(app);
    addCommands(app);
    std::vector<std::string> arguments = getArguments(argc, argv);
    CErrorStreamBuffer errorBuffer;
    std::ostream errors(&errorBuffer);
    CConsole console(std::cout, errors, isTerminal(StandardStream::Error),
                     [] { return getTerminalColumns(StandardStream::Error); });
    if (!arguments.empty() && arguments.front() == completionCommand) {
        arguments.erase(arguments.begin());
        return printText(console, CCompletion(app).complete(arguments));
    }
    translateHelpCommand(arguments);
    try {
        applyProfile(app, arguments);
    } catch (const std::exception& error) {
        return reportFailure(console, nullptr, error);
    }
    try {
        // CLI11 takes the arguments from the end.
        app.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
    } catch (const CLI::ParseError& error) {
        const CUsageProblem problem(app, error, arguments);
        // CLI11 reports help and version as errors with the code 0.
        std::ostringstream help;
        std::ostringstream usage;
        if (app.exit(error, help, usage) == 0 && !problem.isUnknownCommand()) {
            return printText(console, help.str());
        }
        errors << toPrintableLines(problem.getText() + describeProfile());
        return exitCodeOf(ExitCode::Usage);
    }
    if (m_profile) {
        m_options.s3Profile = m_profile->findValue("profile");
    }
    configure(console);
    const P<zet::ILogSink> logSink = new CConsoleLogSink(console);
    zet::setLogSink(logSink);
    const int exitCode = runWithLogFile(console);
    zet::setLogSink(nullptr);
    return exitCode;
}

/// Adds the options of the profile that the arguments name.
void CProgram::applyProfile(CLI::App& app, std::vector<std::string>& arguments) {
    const std::string name = findProfileName(app, arguments);
    if (name.empty()) {
        return;
    }
    const CConfiguration configuration = CConfiguration::load();
    if (const CConfiguration::CProfile* const profile = configuration.find(name)) {
        m_profile = *profile;
        addProfile(app, *profile, arguments);
    }
}

/// For an error, which may come from one of its options; "" if no profile is used.
std::string CProgram::describeProfile() const {
    if (!m_profile) {
        return "";
    }
    std::string text = "\nThe profile '" + m_profile->name + "' of '" +
                       describe(CConfiguration::findFile()).toUTF8() + "' has these options:";
    for (const CConfiguration::CSetting& setting : m_profile->settings) {
        text += "\n  " + setting.option + " = " + setting.value;
    }
    return text;
}

void CProgram::configure(CConsole& console) const {
    console.setVerbosity(m_options.isQuiet     ? Verbosity::Error
                         : m_options.isVerbose ? std::max(m_options.verbosity, Verbosity::Info)
                                               : m_options.verbosity);
    console.setPrintsSummaries(!m_options.isQuiet);
    console.setHasEvents(m_options.hasEvents);
}

int CProgram::printText(CConsole& console, const std::string& text) {
    try {
        console.printBytes(text.data(), static_cast<int>(text.size()));
    } catch (const std::exception& error) {
        return reportFailure(console, nullptr, error);
    }
    return exitCodeOf(ExitCode::Done);
}

int CProgram::runWithLogFile(CConsole& console) {
    if (m_options.logFile.empty()) {
        return runCommand(console);
    }
    try {
        CLogFile file(toPath(m_options.logFile));
        console.setLogFile(&file);
        const int exitCode = runCommand(console);
        console.setLogFile(nullptr);
        if (exitCode == exitCodeOf(ExitCode::Done)) {
            file.finish();
        }
        return exitCode;
    } catch (const std::exception& error) {
        return reportFailure(console, nullptr, error);
    }
}

int CProgram::runCommand(CConsole& console) {
    std::unique_ptr<CVerboseLogFile> verboseLog;
    if (!m_options.verboseLog.empty()) {
        try {
            verboseLog = std::make_unique<CVerboseLogFile>(toPath(m_options.verboseLog));
        } catch (const std::exception& error) {
            return reportFailure(console, nullptr, error);
        }
    }
    const int exitCode = runCommand(console, verboseLog.get());
    if (verboseLog) {
        try {
            verboseLog->finish();
        } catch (const std::exception& error) {
            const int failureCode = reportFailure(console, nullptr, error);
            return exitCode == exitCodeOf(ExitCode::Done) ? failureCode : exitCode;
        }
    }
    return exitCode;
}

int CProgram::runCommand(CConsole& console, CVerboseLogFile* verboseLog) {
    CSession session(m_options, console, verboseLog);
    try {
        const ExitCode code = m_chosen->run(session);
        console.checkOutput();
        return exitCodeOf(code);
    } catch (const std::exception& error) {
        if (CInterrupt::isRequested()) {
            console.message(Verbosity::Error, "vexil: interrupted");
            return CInterrupt::getExitCode();
        }
        return reportFailure(console, session.getFailedRequest().get(), error);
    }
}

int CProgram::reportFailure(CConsole& console, const CNetRequest* request, const std::exception& error) {
    const CErrorDiagnosis diagnosis = diagnose(error);
    CErrorReport report(error, diagnosis.hint);
    if (request) {
        report.addRequest(*request);
    }
    console.message(Verbosity::Error, "vexil: error: " + report.getText());
    return exitCodeOf(diagnosis.getExitCode());
}

void CProgram::addOptions(CLI::App& app) {
    app.formatter(std::make_shared<CHelpFormatter>(getHelpColumns()));
    // Paths on FTP servers begin with "/", which CLI11 would take for options on Windows.
    app.allow_windows_style_options(false);
    app.footer(footer);
    // Options of the program are also allowed after the command.
    app.fallthrough();
    app.require_subcommand(1);
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.set_version_flag("--version", std::string("vexil ") + getVersion(), "Print the version and exit");
    addConnectionOptions(app);
    addTransferOptions(app);
    addFileOptions(app);
}

void CProgram::addConnectionOptions(CLI::App& app) {
    app.add_option("--endpoint", m_options.endpoint,
                   "The S3 server, for example https://s3.example.com:9000 (default: the environment's "
                   "VEXIL_S3_ENDPOINT, otherwise Amazon's)")
        ->type_name("URL")
        ->check(notEmpty());
    app.add_flag("--verify,!--no-verify", m_options.verify,
                 "Check the server's certificate (default); --no-verify trusts every server, for tests only");
    app.add_option("--ca-bundle", m_options.caBundle,
                   "File of the certificates to trust, in PEM form (default: on Windows the bundle that is "
                   "installed with the program, on other systems the system's)")
        ->type_name("FILE")
        ->check(notEmpty());
    app.add_flag("--native-ca", m_options.nativeCA,
                 "Trust the certificates that the operating system trusts; only on Windows, on other systems "
                 "this is the default");
    app.add_option(
           "--proxy", m_options.proxy,
           "The proxy for all connections: HOST:PORT or a URL; none for no proxy; system for the user's "
           "settings, on Linux http_proxy, https_proxy, ftp_proxy and all_proxy (default: as libcurl "
           "reads these). Hosts in no_proxy are reached without a proxy")
        ->type_name("PROXY")
        ->check(CLI::Validator(&CProxyChoice::findProblem, ""));
    app.add_flag("--redirect-to-http", m_options.redirectToHTTP,
                 "Also follow redirects from https to http, where others on the network can read everything");
}

void CProgram::addTransferOptions(CLI::App& app) {
    app.add_option("--timeout", m_options.timeoutSeconds,
                   "End a request that takes longer (default: no limit, but 60 s without data end it)")
        ->type_name("SECONDS")
        ->check(numberFrom(0.001, maxTimeoutSeconds, "a number"));
    app.add_option("--bwlimit", m_options.bytesPerSecond,
                   "Send and receive at most this many bytes per second, all transfers together; K, M and G "
                   "mean 1024, 1024 K and 1024 M (default: no limit)")
        ->type_name("RATE")
        ->transform(byteCount());
    app.add_option(
           "--patience", m_options.patienceSeconds,
           "How long an S3 request or FTP transfer is tried again after temporary failures, without any "
           "progress (default: 900; 10 until the server has responded once). The pauses grow to 30 s; "
           "0 tries nothing again")
        ->type_name("SECONDS")
        ->check(numberFrom(0.0, maxTimeoutSeconds, "a number"));
    app.add_option("--retries", m_options.retries,
                   "How often one S3 request or FTP transfer is tried again, at most "
                   "(default: as --patience allows)")
        ->type_name("N")
        ->check(numberFrom(0, maxRetries, "a whole number"));
}

void CProgram::addFileOptions(CLI::App& app) {
    CLI::Option* const credentials =
        app.add_option(
               "--credentials", m_options.credentialsFile,
               "File with the lines 'access_key=...' and 'secret_key=...' for S3, for temporary keys also "
               "'session_token=...', or 'user=...' and 'password=...' for FTP and mail (default: the environment)")
            ->type_name("FILE")
            ->check(notEmpty());
    app.add_option("--credentials-command", m_options.credentialsCommand,
                   "Command of the shell that prints these lines, for example of a password manager")
        ->type_name("COMMAND")
        ->check(notEmpty())
        ->excludes(credentials);
    app.add_option("--profile", m_options.s3Profile,
                   "Take the options of this profile of the configuration file ('vexil help config'); if it "
                   "has none of this name, S3 commands take the keys of this profile in the credentials file "
                   "of Amazon's tools (AWS_SHARED_CREDENTIALS_FILE, otherwise ~/.aws/credentials)")
        ->type_name("NAME")
        ->check(notEmpty());
    app.add_option("--verbose-log", m_options.verboseLog,
                   "File for all messages on the wire as XML, without credentials and bodies; it gets its "
                   "name at the end, and only its owner can read it")
        ->type_name("FILE")
        ->check(notEmpty());
    app.add_option("--log-level", m_options.verbosity,
                   "What to print on standard error: quiet, error, warning (default), info or debug")
        ->type_name("LEVEL")
        ->transform(oneOf<Verbosity>({{"quiet", Verbosity::Quiet},
                                      {"error", Verbosity::Error},
                                      {"warning", Verbosity::Warning},
                                      {"info", Verbosity::Info},
                                      {"debug", Verbosity::Debug}}));
}

void CProgram::addCommands(CLI::App& app) {
    CLI::App* http = app.add_subcommand("http", "Download, upload and examine single files by their URL");
    http->require_subcommand(1);
    http->footer("Example:\n  vexil http head https://example.com/");
    addCommand(*http, makeHTTPGet());
    addCommand(*http, makeHTTPHead());
    addCommand(*http, makeHTTPPut());

    addS3Commands(app);
    addFTPCommands(app);
    addBackupCommands(app);
    CLI::App* mail = app.add_subcommand("mail", "Send mail, and test mail servers");
    mail->require_subcommand(1);
    mail->footer("The login comes from VEXIL_MAIL_USER and VEXIL_MAIL_PASSWORD, or from the file of "
                 "--credentials; otherwise there is no login.\n\n"
                 "Example:\n  vexil mail test --server mail.example.com");
    addCommand(*mail, makeMailSend());
    addCommand(*mail, makeMailTest());

    addCommand(app, makeCompare());
    addCommand(app, makeConfig(app));
}

void CProgram::addS3Commands(CLI::App& app) {
    CLI::App* s3 =
        app.add_subcommand("s3", "Work with the objects of an S3 server, and back up folders to it");
    s3->require_subcommand(1);
    s3->footer(
        "The keys come from VEXIL_S3_ACCESS_KEY, VEXIL_S3_SECRET_KEY and, for temporary keys, "
        "VEXIL_S3_SESSION_TOKEN, or from the file of --credentials, or from the --profile. Without any "
        "of them, AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY and AWS_SESSION_TOKEN, or the profile in "
        "AWS_PROFILE, are used.\n\n"
        "Example:\n  vexil --endpoint https://s3.example.com s3 ls photos");
    addS3Options(*s3);
    addCommand(*s3, makeS3Put());
    addCommand(*s3, makeS3Get());
    addCommand(*s3, makeS3Head());
    addCommand(*s3, makeS3Ls());
    addCommand(*s3, makeS3Cp());
    addCommand(*s3, makeS3Rm());
    addCommand(*s3, makeS3Mb());
    addCommand(*s3, makeS3Rb());
    addCommand(*s3, makeS3Buckets());
    addCommand(*s3, makeS3Presign());
    CLI::App* uploads = s3->add_subcommand("uploads", "List or abort uploads in progress");
    uploads->require_subcommand(1);
    uploads->footer(
        "Large objects are uploaded in parts. The server keeps the parts of an interrupted upload, "
        "and charges for them, until the upload is aborted.\n\n"
        "Example:\n  vexil s3 uploads ls photos");
    addCommand(*uploads, makeS3UploadsLs());
    addCommand(*uploads, makeS3UploadsAbort());
    addCommand(*s3, makeS3Backup());
    addCommand(*s3, makeS3Restore());
}

void CProgram::addFTPCommands(CLI::App& app) {
    CLI::App* ftp =
        app.add_subcommand("ftp", "Work with the files of an FTP server, and back up folders to it");
    ftp->require_subcommand(1);
    ftp->add_option(
           "--server", m_options.ftpServer,
           "The FTP server (default: the environment's VEXIL_FTP_SERVER; port 21, or 990 with implicit TLS)")
        ->type_name("HOST[:PORT]")
        ->check(notEmpty());
    addFTPOptions(*ftp);
    ftp->footer(
        "Paths on the server begin with '/'. The login comes from VEXIL_FTP_USER and VEXIL_FTP_PASSWORD, or "
        "from the file of --credentials.\n\n"
        "Example:\n  vexil ftp ls /photos --server ftp.example.com");
    addCommand(*ftp, makeFTPLs());
    addCommand(*ftp, makeFTPStat());
    addCommand(*ftp, makeFTPGet());
    addCommand(*ftp, makeFTPPut());
    addCommand(*ftp, makeFTPMkdir());
    addCommand(*ftp, makeFTPRm());
    addCommand(*ftp, makeFTPRmdir());
    addCommand(*ftp, makeFTPRmtree());
    addCommand(*ftp, makeFTPMv());
    addCommand(*ftp, makeFTPBackup());
    addCommand(*ftp, makeFTPRestore());
}

void CProgram::addS3Options(CLI::App& app) {
    app.add_flag("--verify-etag,!--no-verify-etag", m_options.verifyETag,
                 "Compare the content of objects with their ETag if it is an MD5 (default); "
                 "--no-verify-etag is for servers with other ETags that look like an MD5");
    app.add_option(
           "--signature", m_options.s3Signature,
           "Version of the signature of requests: v4 (default), or v2 for old servers that do not know v4")
        ->type_name("VERSION")
        ->transform(oneOf<int>({{"v2", 2}, {"v4", 4}}));
    app.add_option("--region", m_options.s3Region,
                   "Region that version 4 signs for, for example eu-central-1 (default: the environment's "
                   "VEXIL_S3_REGION, otherwise AWS_REGION, otherwise us-east-1)")
        ->type_name("REGION")
        ->check(notEmpty());
    app.add_flag(
        "--virtual-hosts", m_options.s3VirtualHosts,
        "Put the bucket into the host name of the endpoint, as in https://BUCKET.s3.example.com, instead "
        "of the path. Amazon's endpoint does so without this option if the bucket's name allows it");
}

void CProgram::addFTPOptions(CLI::App& app) {
    app.add_option(
           "--tls", m_options.ftpSecurity,
           "explicit (default): the connection is encrypted before the login; implicit: from its first byte; "
           "none: not at all, so that others on the network can read the password and all files")
        ->type_name("MODE")
        ->transform(oneOf<FTPSecurity>({{"none", FTPSecurity::None},
                                        {"explicit", FTPSecurity::Explicit},
                                        {"implicit", FTPSecurity::Implicit}}));
    app.add_option(
           "--tls-max", m_options.ftpMaxTLS,
           "The newest version of TLS to use: 1.2 (default) or 1.3. Over 1.3 many servers refuse data "
           "connections, which are then tried again over new connections")
        ->type_name("VERSION")
        ->transform(oneOf<FTPMaxTLS>({{"1.2", FTPMaxTLS::TLS12}, {"1.3", FTPMaxTLS::TLS13}}));
}

void CProgram::addReportOptions(CLI::App& app) {
    CLI::Option* const quiet = app.add_flag("-q,--quiet", m_options.isQuiet, "Print errors only");
    app.add_flag("-v,--verbose", m_options.isVerbose,
                 "Also name each file when its transfer begins, and tell of retries")
        ->excludes(quiet);
    app.add_flag("--json", m_options.hasEvents,
                 "Print one JSON object a line on standard output: start, file, warning, error, progress and "
                 "summary, for other programs");
    app.add_option("--log-file", m_options.logFile, "Append all messages to this file, with their times")
        ->type_name("FILE")
        ->check(notEmpty());
}

void CProgram::addBackupCommands(CLI::App& app) {
    std::vector<CLI::App*> commands = {addCommand(app, makeBackup()), addCommand(app, makeSync()),
                                       addCommand(app, makeRestore())};
    for (CLI::App* const command : commands) {
        addReportOptions(*command);
    }
    for (auto make : {makeCheck, makeList, makeRemove}) {
        commands.push_back(addCommand(app, make()));
    }
    for (CLI::App* const command : commands) {
        addS3Options(*command);
        addFTPOptions(*command);
    }
}

CLI::App* CProgram::addCommand(CLI::App& group, std::unique_ptr<CCommand> command) {
    CCommand* const chosen = command.get();
    CCommandSyntax syntax(group);
    command->define(syntax);
    syntax.getApp().callback([this, chosen] { m_chosen = chosen; });
    m_commands.push_back(std::move(command));
    return &syntax.getApp();
}

}  // namespace vexil::app
