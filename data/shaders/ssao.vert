#version 120
// Screen-space ambient occlusion: the window-sized quad passes its texture
// coordinates (0 to 1 over the window) on to the fragment program.

void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
