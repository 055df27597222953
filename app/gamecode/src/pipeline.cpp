// Preparation: the stored cartridge image becomes the game module. The translators write C and C++ into a work
// folder of the cache, the compiler builds it with the shipped glue on worker threads, the linker makes a shared
// object, and the stamp written last makes it current.
#include <cstdio>
#include <fstream>
#include <system_error>

#include "gamecode_internal.h"

namespace qvc::gamecode::detail {

namespace {

constexpr const char* kBuildingText = "Building the game (this happens only once)...";

// Builds the tool paths and argument lists once; the compile workers and the link step then share
// them read-only. The "VantickedFuncs" and "." include paths are relative, so they hold only when
// the compiler runs with the build folder as its working directory, which is also where
// generate_impl writes qvc_game_stamp.h.
Tools assemble_tools(const PipelineInputs& inputs, const fs::path& shipped) {
    Tools tools;
    const fs::path tools_dir =
        inputs.switches.tools_dir ? fs::path(*inputs.switches.tools_dir) : inputs.exe_dir / "tools";
    tools.translator = tools_dir / "N64Vantic";
    tools.microcode_translator = tools_dir / "RSPVantic";
    tools.compiler =
        inputs.switches.cc ? fs::path(*inputs.switches.cc) : inputs.exe_dir / "toolchain" / "bin" / "clang";

    const std::string glue = path_u8(shipped / "glue");
    const std::string include = path_u8(shipped / "include");
    // Position-independent for dlopen; unwind tables because a destroyed game thread unwinds through
    // translated frames; no stack protector, since the module links against no C library. Functions start on
    // 16-byte boundaries, so the 12-byte jump a mod's replacement or hook writes over one never reaches the next.
    const std::vector<std::string> common = {"--target=x86_64-linux-gnu",
                                             "-fPIC",
                                             "-funwind-tables",
                                             "-fno-stack-protector",
                                             "-falign-functions=16",
                                             "-I",
                                             glue,
                                             "-I",
                                             include,
                                             "-I",
                                             "VantickedFuncs",
                                             "-I",
                                             ".",
                                             "-O3",
                                             "-DNDEBUG",
                                             "-fno-strict-aliasing",
                                             "-fvisibility=hidden",
                                             "-w",
                                             "-Wno-implicit-function-declaration"};
    tools.c_flags = common;
    tools.c_flags.push_back("-std=gnu17");
    // The driver mode goes first and makes clang act as its C++ driver. The flags added after the
    // shared ones turn off exceptions, type information and guarded statics, whose support code
    // would have to come from a C++ runtime that this module does not link.
    tools.cpp_flags = {"--driver-mode=g++"};
    tools.cpp_flags.insert(tools.cpp_flags.end(), common.begin(), common.end());
    tools.cpp_flags.insert(tools.cpp_flags.end(),
                           {"-std=c++20", "-march=nehalem", "-fno-exceptions", "-fno-rtti", "-fno-threadsafe-statics"});
    // Every call into the host goes through the host-function table, so the module links against nothing.
    tools.link_flags = {"--target=x86_64-linux-gnu", "-shared", "-nostdlib", "-fuse-ld=lld", "-Wl,--no-undefined"};
    return tools;
}

// Checks absolute paths only. The compiler switch may hold a bare command name, for which a test
// against the current folder would say nothing; such a name shows a problem only when it is run. A
// path whose state cannot be read counts as missing.
bool missing(const fs::path& path) {
    std::error_code ec;
    return path.is_absolute() && !fs::exists(path, ec);
}

// A source that is absent, unreadable or empty adds nothing and is no error: a compile worker that
// never got a job has written no log.
void append_file(const fs::path& from, const fs::path& to) {
    std::string text;
    if (read_file(from, text) && !text.empty()) {
        std::ofstream out(to, std::ios::binary | std::ios::app);
        out << text;
    }
}

// Runs the steps in strict order, each using files the one before left in the build folder. Every
// early return sets `error` and leaves the folder behind for generate_with to remove. Progress
// runs up to 0.12 here, from there to 0.92 inside run_compile_jobs, then 0.94 and 1.0.
bool generate_impl(const PipelineInputs& inputs, const ProgressCallback& progress, std::string& error) {
    // An empty callback is allowed; calling an empty std::function would throw.
    auto report = [&](float fraction, const std::string& text) {
        if (progress) {
            progress(fraction, text);
        }
    };
    // An empty stamp means that the stored image is unreadable or its SHA-1 is not the supported
    // one. The check stands before the cache is touched, so a failure here leaves an earlier
    // module and its stamp as they were.
    const std::string stamp = expected_stamp_for(inputs.stored_rom, inputs.supported_sha1, inputs.app_version, nullptr);
    if (stamp.empty()) {
        error = "No valid ROM is installed. Select your ROM first.";
        return false;
    }

    const fs::path& cache = inputs.cache_dir;
    const fs::path build = cache / "build";
    const fs::path log = cache / "generate.log";
    std::error_code ec;
    // Leftovers must go first: the directory scan further down compiles every .c file it finds, so
    // a file from an earlier run would end up in the new module.
    fs::remove_all(build, ec);
    fs::create_directories(build / "VantickedFuncs", ec);
    fs::create_directories(build / "rsp", ec);
    fs::create_directories(build / "obj", ec);
    if (!fs::is_directory(build / "obj", ec)) {
        error = "Could not create the folder " + path_u8(build) + ".";
        return false;
    }
    // From here until the new stamp is written, module_is_current_in finds no stamp and returns
    // false. A run that stops halfway therefore does not pass off the old module, or a
    // half-replaced one, as current.
    fs::remove(cache / kStampFileName, ec);
    // This write truncates the log, so it covers one run; run_process and append_file only add to
    // it.
    write_file(log, "Preparing game code: " + stamp + "\n");

    const fs::path shipped = shipped_dir(inputs.exe_dir);
    const Tools tools = assemble_tools(inputs, shipped);
    // Checked before any work starts, so the player reads which file is absent instead of a bare
    // exit code later.
    for (const fs::path& file : {shipped / "qvc.us.toml", shipped / "qvc.syms.toml", shipped / "n_aspMain.us.toml",
                                 tools.translator, tools.microcode_translator, tools.compiler}) {
        if (missing(file)) {
            error = "A program file is missing: " + path_u8(file) + ". Please reinstall the game.";
            return false;
        }
    }

    report(0.02f, "Reading your ROM...");
    std::string main_config;
    std::string microcode_config;
    if (!read_file(shipped / "qvc.us.toml", main_config)) {
        main_config.clear();
    }
    if (!read_file(shipped / "n_aspMain.us.toml", microcode_config)) {
        microcode_config.clear();
    }
    // The translators run in cache/build, so two steps up is the folder that holds the cache. Only
    // the file name is kept, which requires the stored image to lie in that same folder: with the
    // cache at D/gamecode-cache and the image at D/x.z64, the result is ../../x.z64.
    const std::string image = "../../" + path_u8(inputs.stored_rom.filename());
    // The new values are relative to the build folder and must agree with the folders created
    // above and with the paths the job list uses below.
    main_config = replace_line(main_config, "symbols_file_path", "qvc.syms.toml");
    main_config = replace_line(main_config, "rom_file_path", image);
    main_config = replace_line(main_config, "output_func_path", "VantickedFuncs");
    microcode_config = replace_line(microcode_config, "rom_file_path", image);
    microcode_config = replace_line(microcode_config, "output_file_path", "rsp/n_aspMain.cpp");

    fs::copy_file(shipped / "qvc.syms.toml", build / "qvc.syms.toml", fs::copy_options::overwrite_existing, ec);
    // The header carries the same string that is later written as the stamp file. open_module
    // refuses a module whose reported stamp differs from that file, so both must come from this
    // one variable.
    const bool written = write_file(build / "qvc.us.toml", main_config) &&
                         write_file(build / "n_aspMain.us.toml", microcode_config) &&
                         write_file(build / "qvc_game_stamp.h", "#define QVC_GAME_STAMP \"" + stamp + "\"\n");
    if (!written) {
        error = "Could not write to " + path_u8(build) + ". Is the disk full?";
        return false;
    }

    report(0.05f, "Translating the game code...");
    // A code of -1 in these messages means that the program could not be started at all.
    if (const int code = run_process(tools.translator, {"qvc.us.toml"}, build, log); code != 0) {
        error = "Translating the game code failed (N64Vantic exit code " + std::to_string(code) + ").";
        return false;
    }
    report(0.10f, "Translating the sound code...");
    // The code is kept outside the condition because the step also fails when the translator
    // returns 0 but wrote no file; the message then shows code 0.
    const int microcode_code = run_process(tools.microcode_translator, {"n_aspMain.us.toml"}, build, log);
    if (microcode_code != 0 || !fs::exists(build / "rsp" / "n_aspMain.cpp", ec)) {
        error = "Translating the sound code failed (RSPVantic exit code " + std::to_string(microcode_code) + ").";
        return false;
    }

    std::vector<CompileJob> jobs;
    // If the folder cannot be opened, the iterator with an error code equals the end, the loop is
    // skipped and the empty-list check reports it. A file a.c becomes the job VantickedFuncs/a.c
    // to obj/a.o, both relative to the build folder.
    for (const fs::directory_entry& entry : fs::directory_iterator(build / "VantickedFuncs", ec)) {
        if (entry.path().extension() == ".c") {
            jobs.push_back({"VantickedFuncs/" + path_u8(entry.path().filename()),
                            "obj/" + path_u8(entry.path().stem()) + ".o", false});
        }
    }
    // Must come before the three fixed jobs are added, since after them the list is never empty.
    if (jobs.empty()) {
        error = "Translating the game code produced no output.";
        return false;
    }
    // The last field selects the C++ flags. Object names come from file stems alone, so these
    // three must not collide with the stem of a translated file.
    jobs.push_back({"rsp/n_aspMain.cpp", "obj/n_aspMain.o", true});
    jobs.push_back({path_u8(shipped / "glue" / "qvc_game_tables.cpp"), "obj/qvc_game_tables.o", true});
    jobs.push_back({path_u8(shipped / "glue" / "qvc_game_glue.cpp"), "obj/qvc_game_glue.o", true});

    const unsigned workers = worker_count(inputs.switches.jobs, inputs.hardware_threads);
    report(0.12f, kBuildingText);
    const CompileOutcome outcome = run_compile_jobs(jobs, workers, tools, build, progress);
    // All workers have been joined, so their logs are complete and can be appended one after
    // another without mixing. This precedes the failure check because the error message sends the
    // reader to the joined log.
    for (unsigned i = 0; i < workers; ++i) {
        append_file(build / ("obj/job" + std::to_string(i) + ".log"), log);
    }
    if (outcome.failed) {
        error = "Building the game failed while compiling " + outcome.failed_source + ". Details are in " +
                path_u8(log) + ".";
        return false;
    }

    report(0.94f, "Finishing...");
    std::vector<std::string> link_args = tools.link_flags;
    link_args.insert(link_args.end(), {"-o", kModuleFileName});
    // Reached only when no job failed, so each listed object has been built.
    for (const CompileJob& job : jobs) {
        link_args.push_back(job.object);
    }
    const int link_code = run_process(tools.compiler, link_args, build, log);
    if (link_code != 0 || !fs::exists(build / kModuleFileName, ec)) {
        error = "Building the game failed at the last step (link exit code " + std::to_string(link_code) +
                "). Details are in " + path_u8(log) + ".";
        return false;
    }

    // A rename puts the finished module in place in one step. The copy is tried only when that
    // fails, and its error is the one reported.
    fs::rename(build / kModuleFileName, cache / kModuleFileName, ec);
    if (ec) {
        std::error_code copy_ec;
        fs::copy_file(build / kModuleFileName, cache / kModuleFileName, fs::copy_options::overwrite_existing, copy_ec);
        if (copy_ec) {
            error = "Could not save the built game to " + path_u8(cache) + " (" + copy_ec.message() + ").";
            return false;
        }
    }
    // If this write fails or is cut short, the recorded text does not equal the expected stamp, so
    // the module counts as not current and is prepared again.
    if (!write_file(cache / kStampFileName, stamp)) {
        error = "Could not write to " + path_u8(cache) + ".";
        return false;
    }
    // Failure to delete the folder is ignored: the module and stamp already lie outside it.
    if (!inputs.switches.keep_build) {
        fs::remove_all(build, ec);
    }
    report(1.0f, "Ready");
    return true;
}

}  // namespace

// Gives the many early returns of generate_impl a single cleanup. generate.log lies beside the
// build folder, not in it, so it survives for the messages that refer to it.
bool generate_with(const PipelineInputs& inputs, const ProgressCallback& progress, std::string& error) {
    if (generate_impl(inputs, progress, error)) {
        return true;
    }
    if (!inputs.switches.keep_build) {
        std::error_code ec;
        fs::remove_all(inputs.cache_dir / "build", ec);
    }
    // The caller reports `error` to the player; printing it here as well would show every failure twice.
    return false;
}

}  // namespace qvc::gamecode::detail

namespace qvc::gamecode {

bool generate(const ProgressCallback& progress, std::string& error) {
    return detail::generate_with(detail::default_inputs(), progress, error);
}

}  // namespace qvc::gamecode
