// The libcurl stand-in of the desktop library: nothing is loaded before the
// first call; then every kind of option argument (a long, a curl_off_t, a
// string, a function pointer, a data pointer) and of information (a long, a
// curl_off_t) passes through to the real library unchanged. Without the
// library every call fails the way libcurl reports its own failures.

#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

#ifndef VZ_CURL_MISSING

size_t collect(char* data, size_t size, size_t n, void* into)
{
    static_cast<std::string*>(into)->append(data, size * n);
    return size * n;
}

TEST(CurlOnDemand, LoadsOnTheFirstCallAndPassesEveryKindOfArgumentThrough)
{
    EXPECT_EQ(dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD), nullptr) << "libcurl was loaded before any call";
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    void* loaded = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(loaded, nullptr);
    if (loaded)
        dlclose(loaded); // the count taken by the look, not the stand-in's

    auto path = std::filesystem::temp_directory_path() / ("vz-curl-" + std::to_string(getpid()) + ".txt");
    std::ofstream(path) << "velorin zelt: on demand";
    std::string body;
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    std::string url = "file://" + path.string();
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(1 << 20)), CURLE_OK);
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
    EXPECT_EQ(body, "velorin zelt: on demand");
    curl_off_t size = 0;
    EXPECT_EQ(curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &size), CURLE_OK);
    EXPECT_EQ(size, 23);

    // A curl_off_t that matters: the transfer resumes at byte 8.
    body.clear();
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(8)), CURLE_OK);
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
    EXPECT_EQ(body, "zelt: on demand");
    EXPECT_STREQ(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED), "Maximum file size exceeded");
    curl_easy_cleanup(curl);

    CURLU* u = curl_url();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(curl_url_set(u, CURLUPART_URL, "https://example.invalid/a?b=1", 0), CURLUE_OK);
    char* host = nullptr;
    ASSERT_EQ(curl_url_get(u, CURLUPART_HOST, &host, 0), CURLUE_OK);
    EXPECT_STREQ(host, "example.invalid");
    curl_free(host);
    curl_url_cleanup(u);
    std::filesystem::remove(path);
}

#else

TEST(CurlOnDemand, WithoutTheLibraryEveryCallFailsAsLibcurlReportsItsOwnFailures)
{
    EXPECT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_FAILED_INIT);
    EXPECT_EQ(curl_easy_init(), nullptr);
    EXPECT_EQ(curl_easy_setopt(nullptr, CURLOPT_NOSIGNAL, 1L), CURLE_FAILED_INIT);
    EXPECT_EQ(curl_easy_perform(nullptr), CURLE_FAILED_INIT);
    EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "libcurl could not be loaded");
    EXPECT_EQ(curl_slist_append(nullptr, "a: b"), nullptr);
    EXPECT_EQ(curl_multi_init(), nullptr);
    EXPECT_EQ(curl_share_init(), nullptr);
    EXPECT_EQ(curl_url(), nullptr);
    int left = 7;
    EXPECT_EQ(curl_multi_info_read(nullptr, &left), nullptr);
    EXPECT_EQ(left, 0);
    curl_easy_cleanup(nullptr); // no crash
    curl_slist_free_all(nullptr);
}

#endif

} // namespace
