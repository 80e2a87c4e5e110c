// A shared library that is no application module: it lacks the entry point.
extern "C" int quillory_something_else()
{
    return 1;
}
