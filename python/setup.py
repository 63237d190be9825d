"""Builds the zrsp extension module.

The library and the recording layer are built as static, position
independent libraries with CMake from the repository around this folder and
linked into the one extension module, so that the wheel needs nothing beside
it. Environment:

  ZRSP_CMAKE_BUILD_DIR  where CMake builds them (default: inside build_temp)
  ZRSP_SANITIZE         e.g. "address": the libraries and the extension are
                        built with that sanitizer (for tests only)
  ZRSP_JOBS             parallel build jobs (default 4)
"""
import os
import re
import subprocess
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(ZrStreamParser VERSION ([0-9.]+)", text).group(1)


class BuildWithStaticLibraries(build_ext):
    """Builds the static libraries with CMake before the extension links them."""

    def run(self):
        build_dir = Path(os.environ.get("ZRSP_CMAKE_BUILD_DIR") or Path(self.build_temp) / "cmake").resolve()
        sanitize = os.environ.get("ZRSP_SANITIZE", "")
        configure = ["cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja",
                     "-DCMAKE_BUILD_TYPE=" + ("Debug" if sanitize else "Release"),
                     "-DZRSP_BUILD_TESTS=OFF", "-DZRSP_BUILD_TOOLS=ON",
                     "-DZRSP_SANITIZE=" + sanitize]
        subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
        targets = ["zrsp_recording_static", "ZrStreamParserStatic"]
        subprocess.run(["cmake", "--build", str(build_dir), "-j", os.environ.get("ZRSP_JOBS", "4"),
                        "--target", *targets], check=True)
        # The remux library exists where CMake found libavformat and libavcodec,
        # the pictures library (thumbnails, H.264) where it found libswscale.
        remux = build_dir / "remux" / "libzrsp_remux.a"
        pictures = build_dir / "pictures" / "libzrsp_pictures.a"
        for target in ("zrsp_pictures", "zrsp_remux"):
            subprocess.run(["cmake", "--build", str(build_dir), "-j", os.environ.get("ZRSP_JOBS", "4"),
                            "--target", target], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The catalogue exists where CMake found SQLite and libcrypto.
        archive = build_dir / "tools" / "archive" / "libzrsp_archive.a"
        subprocess.run(["cmake", "--build", str(build_dir), "-j", os.environ.get("ZRSP_JOBS", "4"),
                        "--target", "zrsp_archive"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for ext in self.extensions:
            # Each library before the ones it uses.
            ext.extra_objects = [str(build_dir / "recording" / "libzrsp_recording_static.a"),
                                 str(build_dir / "src" / "libZrStreamParser.a")]
            packages = []
            if pictures.exists():
                ext.extra_objects.insert(0, str(pictures))
                ext.define_macros.append(("ZRSP_HAVE_PICTURES", "1"))
                ext.include_dirs.append(str(ROOT / "pictures" / "include"))
                packages += ["libavcodec", "libavutil", "libswscale"]
            if remux.exists():
                ext.extra_objects.insert(0, str(remux))
                ext.define_macros.append(("ZRSP_HAVE_REMUX", "1"))
                ext.include_dirs.append(str(ROOT / "remux" / "include"))
                # Its header names the platform layer's replacement file.
                ext.include_dirs.append(str(ROOT / "platform" / "include"))
                packages += ["libavformat", "libavcodec", "libavutil", "libswresample"]
                if pictures.exists() and subprocess.run(["pkg-config", "--exists", "libavfilter"]).returncode == 0:
                    packages.append("libavfilter")  # remux --h264 draws its clock with it
            if packages:
                # Debian's shared FFmpeg libraries, as the zrsp tool links them.
                libs = subprocess.run(["pkg-config", "--libs", *dict.fromkeys(packages)],
                                      check=True, capture_output=True, text=True).stdout.split()
                ext.extra_link_args += libs
            if archive.exists():
                ext.extra_objects.insert(0, str(archive))
                ext.define_macros.append(("ZRSP_HAVE_ARCHIVE", "1"))
                ext.include_dirs.append(str(ROOT / "tools" / "archive"))
                libs = subprocess.run(["pkg-config", "--libs", "sqlite3", "libcrypto"],
                                      check=True, capture_output=True, text=True).stdout.split()
                ext.extra_link_args += libs
            if sanitize:
                flags = ["-fsanitize=" + sanitize, "-fno-omit-frame-pointer"]
                ext.extra_compile_args += flags
                ext.extra_link_args += flags
        super().run()


ParallelCompile("ZRSP_JOBS", default=4).install()

extension = Pybind11Extension(
    "zrsp._zrsp",
    sorted(str(p.relative_to(HERE)) for p in (HERE / "ext").glob("*.cpp")),
    include_dirs=[str(ROOT / "include"), str(ROOT / "recording" / "include"), str(ROOT / "src")],
    define_macros=[("ZRSP_STATIC", "1")],
    cxx_std=17,
)

setup(
    version=project_version(),
    package_dir={"": "src"},
    packages=["zrsp"],
    package_data={"zrsp": ["py.typed", "*.pyi"]},
    ext_modules=[extension],
    cmdclass={"build_ext": BuildWithStaticLibraries},
    zip_safe=False,
)
