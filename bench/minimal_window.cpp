// The smallest GLUT program to compare rollanza's start-up and memory
// against: the same window, cleared to the same green, nothing else. It
// carries the same title so the same harness finds it.

#include <GL/freeglut.h>

#include <cstdlib>

namespace {
void display()
{
    glClear(GL_COLOR_BUFFER_BIT);
    glutSwapBuffers();
}
void keyboard(unsigned char key, int, int)
{
    if (key == 'q')
        std::exit(0);
}
} // namespace

int main(int argc, char** argv)
{
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
    glutInitWindowSize(500, 500);
    glutInitWindowPosition(0, 0);
    glutCreateWindow("Rollanza");
    glClearColor(0.f, 0.7f, 0.f, 1.f);
    glutDisplayFunc(display);
    glutKeyboardFunc(keyboard);
    glutMainLoop();
    return 0;
}
