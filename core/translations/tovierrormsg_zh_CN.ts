<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>ToviClientUtil</name>
    <message>
        <source>The service is experiencing issues, Please try again later(%1)</source>
        <translation>服务出现异常，请稍后重试(%1)</translation>
    </message>
    <message>
        <source>Please enable AI rights to use this feature(%1)</source>
        <translation>请开通AI权益后使用此功能(%1)</translation>
    </message>
    <message>
        <source>There are too many devices associated with the current account. Please log out from some devices and try again(%1)</source>
        <translation>当前账号关联的设备过多，请退出部分设备后重试(%1)</translation>
    </message>
    <message>
        <source>Too many devices are currently using this account, Please log out from some devices and try again(%1)</source>
        <translation>当前使用此账号的设备过多，请退出部分设备后重试(%1)</translation>
    </message>
    <message>
        <source>There is a high volume of people in the queue. Please try again later(%1)</source>
        <translation>当前排队人数较多，请稍后重试(%1)</translation>
    </message>
    <message>
        <source>I am still studying and cannot analyze this document for the time being, please try to adjust the content or using a different document(%1)</source>
        <translation>我还在学习中，暂时无法分析该文档，请尝试调整内容或更换文档(%1)</translation>
    </message>
    <message>
        <source>I am still studying and cannot analyze this data for the time being, please try to using a different dataset(%1)</source>
        <translation>我还在学习中，暂时无法分析该数据，请尝试更换数据集(%1)</translation>
    </message>
    <message>
        <source>I am still studying constantly and cannot answer this question for the time being, please try to ask again(%1)</source>
        <translation>我还在不断学习中，暂时无法回答这个问题，请尝试重新提问(%1)</translation>
    </message>
    <message>
        <source>Please upload a document with more than 100 words(%1)</source>
        <translation>请上传字数超过100字的文档(%1)</translation>
    </message>
    <message>
        <source>Please upload documents within 500 pages(%1)</source>
        <translation>请上传500页以内的文档(%1)</translation>
    </message>
    <message>
        <source>Please upload documents within 80 MB(%1)</source>
        <translation>请上传80 MB以内的文档(%1)</translation>
    </message>
    <message>
        <source>Please shorten the question and try again(%1)</source>
        <translation>请缩短问题后重试(%1)</translation>
    </message>
    <message>
        <source>Please upload files in docx format, images, or PDFs without encryption(%1)</source>
        <translation>请上传docx格式文件、图片或未加密的PDF(%1)</translation>
    </message>
    <message>
        <source>Reserve an error code, there is no logic to trigger(%1)</source>
        <translation>预留错误码，暂无触发逻辑(%1)</translation>
    </message>
    <message>
        <source>The account may be experiencing issues. Please retry or contact customer service(%1)</source>
        <translation>账号可能存在异常，请重试或联系客服(%1)</translation>
    </message>
    <message>
        <source>The current account is involved in a serious violation and has been banned from using Lumo AI(%1)</source>
        <translation>当前账号存在严重违规行为，已被禁止使用Lumo AI(%1)</translation>
    </message>
    <message>
        <source>Service error, please try again(%1)</source>
        <translation>服务出错，请重试(%1)</translation>
    </message>
    <message>
        <source>The service is experiencing issues, please try again later or contact customer service(%1)</source>
        <translation>服务出现异常，请稍后重试或联系客服(%1)</translation>
    </message>
</context>
</TS>
